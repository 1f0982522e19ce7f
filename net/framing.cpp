/*
 * Writes and reads frames that carry their payload length in the first four bytes. Both directions
 * test the length against the caller's limit before the payload moves, so an oversized frame costs
 * no payload I/O. The read side reports three outcomes: an error, an empty optional for a finished
 * stream, or a payload. next_frame_event maps these onto its events with the frame_failure
 * overloads.
 */
#include "net/framing.h"

#include <array>
#include <cstring>

namespace tervanix::net {

asio::awaitable<Result<void>> write_frame(ByteStreamWriter& stream, std::span<const uint8_t> payload, size_t limit)
{
    if (payload.size() > limit)
        co_return make_error("frame too large: " + std::to_string(payload.size()));
    // The check above keeps this cast lossless as long as the limit itself fits in 32 bits.
    auto const length = static_cast<uint32_t>(payload.size());
    std::array<uint8_t, 4> header;
    std::memcpy(header.data(), &length, header.size());
    // Two writes, no combined buffer; the caller owns the sending half for the
    // whole call, so nothing comes between them.
    auto written = co_await stream.write_all(header);
    if (!written)
        co_return std::unexpected(std::move(written).error());
    if (!payload.empty()) {
        // If this write fails, the header is already out, so the stream cannot carry another
        // frame.
        written = co_await stream.write_all(payload);
        if (!written)
            co_return std::unexpected(std::move(written).error());
    }
    co_return Result<void> {};
}

asio::awaitable<Result<std::optional<std::vector<uint8_t>>>> read_frame(ByteStreamReader& stream, size_t limit)
{
    std::array<uint8_t, 4> header;
    auto const header_read = co_await stream.read_exact(header);
    if (!header_read)
        co_return std::unexpected(header_read.error());
    // An end before the fourth length byte is a clean end, however many came.
    if (*header_read < header.size())
        co_return std::nullopt;

    uint32_t length;
    std::memcpy(&length, header.data(), header.size());
    if (length > limit)
        co_return make_error("incoming frame too large: " + std::to_string(length));

    std::vector<uint8_t> payload(length);
    if (length > 0) {
        auto const payload_read = co_await stream.read_exact(payload);
        if (!payload_read)
            co_return std::unexpected(payload_read.error());
        if (*payload_read < length)
            co_return make_error("stream ended inside a frame: " + std::to_string(*payload_read) + " of "
                + std::to_string(length) + " payload bytes");
    }
    // A zero length still returns an engaged optional holding an empty vector, so callers can tell
    // an empty frame from the stream's end.
    co_return std::optional(std::move(payload));
}

FrameFailed frame_failure(const Error& error)
{
    return FrameFailed { error.message() };
}

FrameFailed frame_failure(const CodecError& error)
{
    return FrameFailed { error.display() };
}

} // namespace tervanix::net
