/*
 * Keeps secret text and bytes in buffers that are overwritten before they are let go. Both classes
 * send clearing, destruction and move assignment through clear(), which wipes the buffer and then
 * shows it to the process-wide observer, if one is set. Moves hand the buffer over and leave the
 * source empty, so each buffer has one owner to wipe it.
 */
#include "common/secret.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace tervanix {

namespace {

std::atomic<SecretReleaseObserver> g_release_observer { nullptr };

// Wipes a buffer that is about to be released and shows it to the observer.
void wipe_before_release(void* data, size_t size)
{
    // Empty and moved-from strings hold no buffer, so the observer is not called for them.
    if (data == nullptr)
        return;
    wipe_bytes(data, size);
    // One load serves both the test and the call, so a concurrent reset to null cannot come
    // between them.
    if (SecretReleaseObserver const observer = g_release_observer.load(std::memory_order_acquire))
        observer({ static_cast<const uint8_t*>(data), size });
}

} // namespace

void wipe_bytes(void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    // explicit_bzero is documented to survive dead-store elimination.
    explicit_bzero(data, size);
}

void set_secret_release_observer(SecretReleaseObserver observer)
{
    g_release_observer.store(observer, std::memory_order_release);
}

SecretString::SecretString(std::string_view text)
{
    if (text.empty())
        return;
    m_bytes = std::make_unique_for_overwrite<char[]>(text.size());
    std::memcpy(m_bytes.get(), text.data(), text.size());
    m_size = text.size();
}

SecretString SecretString::take(std::string& text)
{
    SecretString secret(text);
    // The copy comes first: if its allocation throws, the caller still has the text. clear() alone
    // would leave the characters in memory.
    wipe_bytes(text.data(), text.size());
    text.clear();
    return secret;
}

SecretString::SecretString(const SecretString& other)
    : SecretString(other.reveal())
{
}

SecretString::SecretString(SecretString&& other) noexcept
    : m_bytes(std::move(other.m_bytes))
    , m_size(std::exchange(other.m_size, 0))
{
}

SecretString& SecretString::operator=(const SecretString& other)
{
    if (this != &other)
        *this = SecretString(other);
    return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        // Assigning the pointer first would free the old buffer unwiped.
        clear();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretString::~SecretString()
{
    clear();
}

void SecretString::clear()
{
    wipe_before_release(m_bytes.get(), m_size);
    m_bytes.reset();
    m_size = 0;
}

bool SecretString::operator==(const SecretString& other) const
{
    if (m_size != other.m_size)
        return false;
    unsigned char difference = 0;
    // Differing bits gather without an early exit: 0x41 against 0x43 leaves 0x02 set, whatever
    // follows.
    for (size_t i = 0; i < m_size; ++i)
        difference |= static_cast<unsigned char>(m_bytes[i] ^ other.m_bytes[i]);
    return difference == 0;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        clear();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    clear();
}

void SecretBytes::clear()
{
    // Spare room past the size may still hold bytes written before a shrink.
    m_bytes.resize(m_bytes.capacity());
    wipe_before_release(m_bytes.data(), m_bytes.size());
    m_bytes = {};
}

} // namespace tervanix
