#pragma once
// Secrets in memory: refresh tokens, access tickets, reconnect leases, recovery
// keys, typed passwords and codes, and the encoded messages that carry them.
//
// A SecretString owns one heap buffer of exactly its size (never the inline
// buffer of a short std::string, which a move would leave behind as a copy).
// Its bytes are overwritten with zeros when it is dropped, cleared or assigned
// over. It has no implicit conversion to text and no formatter: reading it
// takes an explicit reveal(), and its text form never shows it.
//
// SecretBytes is a byte buffer with the same rule, for the encoding of a
// message that carries a secret.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix {

// Overwrites bytes with zeros in a way the compiler may not drop.
void wipe_bytes(void* data, size_t size);
inline void wipe_bytes(std::span<uint8_t> bytes)
{
    wipe_bytes(bytes.data(), bytes.size());
}

// Called with every secret buffer after it was wiped and just before its
// memory is released; the buffer is still valid during the call. Tests install
// one to check that nothing is left; the default does nothing.
using SecretReleaseObserver = void (*)(std::span<const uint8_t> released);
void set_secret_release_observer(SecretReleaseObserver observer);

class SecretString {
public:
    SecretString() = default;
    // Copies the text into a buffer of exactly its size.
    explicit SecretString(std::string_view text);
    // Takes the text and wipes the string it came from.
    static SecretString take(std::string& text);

    SecretString(const SecretString& other);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(const SecretString& other);
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    // The secret itself, for the code that must hand it on (a writer, a store).
    std::string_view reveal() const { return { m_bytes.get(), m_size }; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Wipes the secret and leaves it empty.
    void clear();

    // Compares in time that depends only on the lengths.
    bool operator==(const SecretString& other) const;

private:
    std::unique_ptr<char[]> m_bytes;
    size_t m_size = 0;
};

// "SecretString([REDACTED])": the text form wherever one is printed.
inline constexpr std::string_view redacted_secret_text = "SecretString([REDACTED])";

class SecretBytes {
public:
    SecretBytes() = default;
    // Takes the vector's buffer as it is (no copy).
    explicit SecretBytes(std::vector<uint8_t>&& bytes)
        : m_bytes(std::move(bytes))
    {
    }
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    std::span<const uint8_t> bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    size_t capacity() const { return m_bytes.capacity(); }
    void clear();

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace tervanix
