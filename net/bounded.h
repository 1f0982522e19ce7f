#pragma once
// Bounded field types of wire messages. Their bound is part of the type and is
// enforced when reading; on the wire they are exactly a list or a text. Both
// keep their items in place, inside the record that holds them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::net {

// A list of at most N items, held in place.
template<typename T, size_t N>
class FixedVec {
public:
    static constexpr size_t capacity = N;

    FixedVec() = default;
    FixedVec(std::initializer_list<T> items)
    {
        for (const T& item : items)
            push_back(item);
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool full() const { return m_size == N; }

    T* data() { return m_items.data(); }
    const T* data() const { return m_items.data(); }
    T* begin() { return m_items.data(); }
    T* end() { return m_items.data() + m_size; }
    const T* begin() const { return m_items.data(); }
    const T* end() const { return m_items.data() + m_size; }
    T& operator[](size_t index) { return m_items[index]; }
    const T& operator[](size_t index) const { return m_items[index]; }

    // Returns false, holding nothing new, when the list is full.
    bool push_back(T item)
    {
        if (m_size == N)
            return false;
        m_items[m_size++] = std::move(item);
        return true;
    }

    // The next free slot, reset to a default value; the list must not be full.
    T& emplace_back()
    {
        m_items[m_size] = T {};
        return m_items[m_size++];
    }

    void clear()
    {
        for (size_t i = 0; i < m_size; ++i)
            m_items[i] = T {};
        m_size = 0;
    }

    // Holds the first `count` items (count at most N), the new ones default;
    // the slots past the end always hold default values.
    void resize(size_t count)
    {
        for (size_t i = count; i < m_size; ++i)
            m_items[i] = T {};
        m_size = count;
    }

    bool operator==(const FixedVec& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    std::array<T, N> m_items {};
    size_t m_size = 0;
};

// A UTF-8 text of at most N bytes, held in place.
template<size_t N>
class BoundedString {
public:
    static constexpr size_t capacity = N;

    BoundedString() = default;

    // None when the text is longer than N bytes.
    static std::optional<BoundedString> from(std::string_view text)
    {
        if (text.size() > N)
            return std::nullopt;
        BoundedString out;
        std::copy(text.begin(), text.end(), out.m_bytes.begin());
        out.m_size = text.size();
        return out;
    }

    std::string_view view() const { return { m_bytes.data(), m_size }; }
    std::string str() const { return std::string(view()); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    bool operator==(const BoundedString& other) const { return view() == other.view(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    std::array<char, N> m_bytes {};
    size_t m_size = 0;
};

} // namespace tervanix::net
