#pragma once
// The newest value of a setting, written by one thread and picked up by
// another without a lock.
//
// The writer (the main thread) stores a whole value; the reader (the audio
// thread) asks once per block whether a newer value exists. A read that
// overlaps a write is abandoned and retried on the next block, so the reader
// never waits and never sees half of one value and half of another.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tervanix::audio {

template<typename T>
class SharedValue {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr size_t word_count = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    // Single writer.
    void write(const T& value)
    {
        std::array<uint64_t, word_count> words {};
        std::memcpy(words.data(), &value, sizeof(T));
        uint32_t const sequence = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < word_count; ++i)
            m_words[i].store(words[i], std::memory_order_relaxed);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }

    // Single reader. `seen` is the reader's own record of the last value it
    // took; true and `out` filled when a newer complete value exists.
    bool read_newer(uint32_t& seen, T& out) const
    {
        uint32_t const before = m_sequence.load(std::memory_order_acquire);
        if (before == seen || (before & 1) != 0)
            return false;
        std::array<uint64_t, word_count> words;
        for (size_t i = 0; i < word_count; ++i)
            words[i] = m_words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) != before)
            return false;
        std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));
        seen = before;
        return true;
    }

private:
    std::atomic<uint32_t> m_sequence { 0 };
    std::array<std::atomic<uint64_t>, word_count> m_words {};
};

} // namespace tervanix::audio
