// Feeds bytes to the frame reader of the reliable stream and the chat lanes,
// as a stream that ends after them: the first byte picks a frame limit and how
// many bytes each arrival carries, the rest is the stream. Every frame read
// keeps within the limit, the frames and what is left account for every byte,
// and the reader never waits on a stream that has ended.
#include "net/framing.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/memory_pipe.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

using tervanix::fuzz::fuzz_check;

namespace {

// Reads frames until the stream ends or fails, counting the bytes they took.
asio::awaitable<void> frame_reader_read_all(tervanix::net::ByteStreamReader& reader, size_t limit, size_t& consumed,
    bool& ended)
{
    for (;;) {
        auto frame = co_await tervanix::net::read_frame(reader, limit);
        if (!frame) {
            fuzz_check(!frame.error().one_line().empty());
            break;
        }
        if (!*frame)
            break;
        fuzz_check((*frame)->size() <= limit);
        consumed += 4 + (*frame)->size();
    }
    ended = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    if (size == 0)
        return 0;
    // Limits of a few bytes reach the refusal of an announced length often.
    size_t const limit = (data[0] & 0x80) ? net::MAX_FRAME_LEN : size_t(data[0] & 0x0F);
    size_t const arrival = size_t((data[0] >> 4) & 0x07); // 0: all at once
    std::span<const uint8_t> const stream(data + 1, size - 1);

    asio::io_context io;
    test::MemoryPipe pipe(io.get_executor());
    pipe.set_max_read(arrival);
    pipe.push(stream);
    pipe.finish();
    auto reader = pipe.take_reader();

    size_t consumed = 0;
    bool ended = false;
    asio::co_spawn(io, frame_reader_read_all(*reader, limit, consumed, ended), asio::detached);
    io.run();
    fuzz_check(ended);
    fuzz_check(consumed <= stream.size());
    return 0;
}
