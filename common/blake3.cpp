#include "common/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tervanix {

namespace {

constexpr uint32_t iv[8] = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};

// Domain flags, one bit each, in the compression function's last state word.
constexpr uint8_t chunk_start = 1 << 0;
constexpr uint8_t chunk_end = 1 << 1;
constexpr uint8_t parent = 1 << 2;
constexpr uint8_t root = 1 << 3;
constexpr uint8_t keyed_hash = 1 << 4;
constexpr uint8_t derive_key_context = 1 << 5;
constexpr uint8_t derive_key_material = 1 << 6;

// Each round reads the message words in the previous round's order put
// through this permutation. The seven orders are worked out once, at compile
// time, so the rounds index the block directly instead of shuffling it.
constexpr uint8_t message_permutation[16] = { 2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8 };

constexpr std::array<std::array<uint8_t, 16>, 7> make_message_schedule()
{
    std::array<std::array<uint8_t, 16>, 7> schedule {};
    for (uint8_t i = 0; i < 16; ++i)
        schedule[0][i] = i;
    for (size_t round = 1; round < 7; ++round)
        for (size_t i = 0; i < 16; ++i)
            schedule[round][i] = schedule[round - 1][message_permutation[i]];
    return schedule;
}

constexpr auto message_schedule = make_message_schedule();

inline uint32_t load_le32(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    if constexpr (std::endian::native == std::endian::big)
        word = std::byteswap(word);
    return word;
}

inline void store_le32(uint8_t* bytes, uint32_t word)
{
    if constexpr (std::endian::native == std::endian::big)
        word = std::byteswap(word);
    std::memcpy(bytes, &word, 4);
}

inline void load_words(uint32_t (&words)[8], std::span<const uint8_t, 32> bytes)
{
    for (size_t i = 0; i < 8; ++i)
        words[i] = load_le32(bytes.data() + 4 * i);
}

// The quarter-round mixing function.
inline void g(uint32_t* state, size_t a, size_t b, size_t c, size_t d, uint32_t x, uint32_t y)
{
    state[a] = state[a] + state[b] + x;
    state[d] = std::rotr(state[d] ^ state[a], 16);
    state[c] = state[c] + state[d];
    state[b] = std::rotr(state[b] ^ state[c], 12);
    state[a] = state[a] + state[b] + y;
    state[d] = std::rotr(state[d] ^ state[a], 8);
    state[c] = state[c] + state[d];
    state[b] = std::rotr(state[b] ^ state[c], 7);
}

// One round: mix the columns, then the diagonals.
inline void round_function(uint32_t* state, const uint32_t* message, const std::array<uint8_t, 16>& order)
{
    g(state, 0, 4, 8, 12, message[order[0]], message[order[1]]);
    g(state, 1, 5, 9, 13, message[order[2]], message[order[3]]);
    g(state, 2, 6, 10, 14, message[order[4]], message[order[5]]);
    g(state, 3, 7, 11, 15, message[order[6]], message[order[7]]);
    g(state, 0, 5, 10, 15, message[order[8]], message[order[9]]);
    g(state, 1, 6, 11, 12, message[order[10]], message[order[11]]);
    g(state, 2, 7, 8, 13, message[order[12]], message[order[13]]);
    g(state, 3, 4, 9, 14, message[order[14]], message[order[15]]);
}

// Runs the seven rounds over one block and leaves the 16-word state, before
// the final feed-forward.
inline void compress_rounds(uint32_t (&state)[16], const uint32_t cv[8], const uint8_t block[blake3_block_len],
    uint8_t block_len, uint64_t counter, uint8_t flags)
{
    uint32_t message[16];
    for (size_t i = 0; i < 16; ++i)
        message[i] = load_le32(block + 4 * i);

    for (size_t i = 0; i < 8; ++i)
        state[i] = cv[i];
    state[8] = iv[0];
    state[9] = iv[1];
    state[10] = iv[2];
    state[11] = iv[3];
    state[12] = uint32_t(counter);
    state[13] = uint32_t(counter >> 32);
    state[14] = block_len;
    state[15] = flags;

    round_function(state, message, message_schedule[0]);
    round_function(state, message, message_schedule[1]);
    round_function(state, message, message_schedule[2]);
    round_function(state, message, message_schedule[3]);
    round_function(state, message, message_schedule[4]);
    round_function(state, message, message_schedule[5]);
    round_function(state, message, message_schedule[6]);
}

// Compression that keeps only the new chaining value (the first eight words).
inline void compress_in_place(uint32_t cv[8], const uint8_t block[blake3_block_len], uint8_t block_len, uint64_t counter,
    uint8_t flags)
{
    uint32_t state[16];
    compress_rounds(state, cv, block, block_len, counter, flags);
    for (size_t i = 0; i < 8; ++i)
        cv[i] = state[i] ^ state[i + 8];
}

// Full compression: 64 bytes of output, the second half fed forward with the
// input chaining value (used for root output blocks).
inline void compress_xof(const uint32_t cv[8], const uint8_t block[blake3_block_len], uint8_t block_len, uint64_t counter,
    uint8_t flags, uint8_t out[blake3_block_len])
{
    uint32_t state[16];
    compress_rounds(state, cv, block, block_len, counter, flags);
    for (size_t i = 0; i < 8; ++i) {
        store_le32(out + 4 * i, state[i] ^ state[i + 8]);
        store_le32(out + 32 + 4 * i, state[i + 8] ^ cv[i]);
    }
}

} // namespace

// A node of the tree whose compression has not been run yet: it becomes either
// a chaining value for its parent or, at the root, the output stream.
struct Blake3Hasher::Output {
    uint32_t input_cv[8];
    uint8_t block[blake3_block_len];
    uint64_t counter;
    uint8_t block_len;
    uint8_t flags;

    void chaining_value(uint32_t out[8]) const
    {
        std::copy_n(input_cv, 8, out);
        compress_in_place(out, block, block_len, counter, flags);
    }

    // Output block n of the root is the root node compressed with counter n.
    void root_bytes(std::span<uint8_t> out, uint64_t seek) const
    {
        uint64_t block_counter = seek / blake3_block_len;
        size_t offset = size_t(seek % blake3_block_len);
        uint8_t words[blake3_block_len];
        while (!out.empty()) {
            compress_xof(input_cv, block, block_len, block_counter, flags | root, words);
            size_t const take = std::min(out.size(), blake3_block_len - offset);
            std::memcpy(out.data(), words + offset, take);
            out = out.subspan(take);
            offset = 0;
            ++block_counter;
        }
    }

    static Output parent_of(const uint32_t left_cv[8], const uint32_t right_cv[8], const uint32_t key[8], uint8_t flags)
    {
        Output output {};
        std::copy_n(key, 8, output.input_cv);
        for (size_t i = 0; i < 8; ++i) {
            store_le32(output.block + 4 * i, left_cv[i]);
            store_le32(output.block + 32 + 4 * i, right_cv[i]);
        }
        output.counter = 0;
        output.block_len = blake3_block_len;
        output.flags = flags | parent;
        return output;
    }
};

Blake3Hasher::Blake3Hasher(const uint32_t key_words[8], uint8_t flags)
    : m_chunk(start_chunk(key_words, 0, flags))
    , m_flags(flags)
{
    std::copy_n(key_words, 8, m_key);
}

Blake3Hasher Blake3Hasher::new_hash()
{
    return Blake3Hasher(iv, 0);
}

Blake3Hasher Blake3Hasher::new_keyed(std::span<const uint8_t, blake3_key_len> key)
{
    uint32_t key_words[8];
    load_words(key_words, key);
    return Blake3Hasher(key_words, keyed_hash);
}

Blake3Hasher Blake3Hasher::new_derive_key(std::string_view context)
{
    Blake3Hasher context_hasher(iv, derive_key_context);
    context_hasher.update(context);
    Blake3Digest const context_key = context_hasher.finalize();
    uint32_t key_words[8];
    load_words(key_words, context_key);
    return Blake3Hasher(key_words, derive_key_material);
}

Blake3Hasher::ChunkState Blake3Hasher::start_chunk(const uint32_t key_words[8], uint64_t chunk_counter, uint8_t flags)
{
    ChunkState chunk {};
    std::copy_n(key_words, 8, chunk.cv);
    chunk.chunk_counter = chunk_counter;
    chunk.flags = flags;
    return chunk;
}

// Feeds at most the rest of one chunk. The last block of a chunk must stay
// buffered until we know no more input follows, because it is compressed with
// CHUNK_END (and possibly ROOT); so a block is only compressed once input
// beyond it exists.
void Blake3Hasher::update_chunk(ChunkState& chunk, const uint8_t* input, size_t length)
{
    auto start_flag = [&] { return chunk.blocks_compressed == 0 ? chunk_start : uint8_t(0); };
    while (length > 0) {
        if (chunk.block_len == blake3_block_len) {
            compress_in_place(chunk.cv, chunk.block, blake3_block_len, chunk.chunk_counter, chunk.flags | start_flag());
            ++chunk.blocks_compressed;
            chunk.block_len = 0;
        }
        // Whole blocks straight from the input, without copying them.
        while (chunk.block_len == 0 && length > blake3_block_len) {
            compress_in_place(chunk.cv, input, blake3_block_len, chunk.chunk_counter, chunk.flags | start_flag());
            ++chunk.blocks_compressed;
            input += blake3_block_len;
            length -= blake3_block_len;
        }
        size_t const take = std::min(length, blake3_block_len - chunk.block_len);
        std::memcpy(chunk.block + chunk.block_len, input, take);
        chunk.block_len = uint8_t(chunk.block_len + take);
        input += take;
        length -= take;
    }
}

Blake3Hasher::Output Blake3Hasher::chunk_output(const ChunkState& chunk)
{
    Output output {};
    std::copy_n(chunk.cv, 8, output.input_cv);
    // Bytes past block_len are zero: blocks are zero-padded.
    std::memcpy(output.block, chunk.block, chunk.block_len);
    output.counter = chunk.chunk_counter;
    output.block_len = chunk.block_len;
    output.flags = uint8_t(chunk.flags | chunk_end | (chunk.blocks_compressed == 0 ? chunk_start : 0));
    return output;
}

// Adds the chaining value of a finished chunk to the tree. Each trailing zero
// bit of the new total chunk count marks a complete subtree whose two halves
// are merged; what is left is pushed. Merging happens only when a later chunk
// exists, so the last nodes stay unmerged until finalize() marks the root.
void Blake3Hasher::push_chunk_cv(const uint32_t cv[8], uint64_t total_chunks)
{
    uint32_t new_cv[8];
    std::copy_n(cv, 8, new_cv);
    while ((total_chunks & 1) == 0) {
        --m_cv_stack_len;
        Output::parent_of(m_cv_stack[m_cv_stack_len], new_cv, m_key, m_flags).chaining_value(new_cv);
        total_chunks >>= 1;
    }
    std::copy_n(new_cv, 8, m_cv_stack[m_cv_stack_len]);
    ++m_cv_stack_len;
}

Blake3Hasher& Blake3Hasher::update(std::span<const uint8_t> input)
{
    const uint8_t* data = input.data();
    size_t length = input.size();
    while (length > 0) {
        if (m_chunk.len() == blake3_chunk_len) {
            uint32_t chunk_cv[8];
            chunk_output(m_chunk).chaining_value(chunk_cv);
            uint64_t const total_chunks = m_chunk.chunk_counter + 1;
            push_chunk_cv(chunk_cv, total_chunks);
            m_chunk = start_chunk(m_key, total_chunks, m_flags);
        }
        size_t const take = std::min(length, blake3_chunk_len - m_chunk.len());
        update_chunk(m_chunk, data, take);
        data += take;
        length -= take;
    }
    return *this;
}

Blake3Hasher& Blake3Hasher::update(std::string_view input)
{
    return update(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
}

Blake3Hasher::Output Blake3Hasher::root_output() const
{
    Output output = chunk_output(m_chunk);
    for (size_t i = m_cv_stack_len; i > 0; --i) {
        uint32_t right_cv[8];
        output.chaining_value(right_cv);
        output = Output::parent_of(m_cv_stack[i - 1], right_cv, m_key, m_flags);
    }
    return output;
}

void Blake3Hasher::finalize(std::span<uint8_t> out) const
{
    root_output().root_bytes(out, 0);
}

Blake3Digest Blake3Hasher::finalize() const
{
    Blake3Digest digest;
    finalize(digest);
    return digest;
}

void Blake3Hasher::finalize_xof(std::span<uint8_t> out, uint64_t seek) const
{
    root_output().root_bytes(out, seek);
}

Blake3Digest blake3(std::span<const uint8_t> input)
{
    return Blake3Hasher::new_hash().update(input).finalize();
}

Blake3Digest blake3_keyed(std::span<const uint8_t, blake3_key_len> key, std::span<const uint8_t> input)
{
    return Blake3Hasher::new_keyed(key).update(input).finalize();
}

void blake3_derive_key(std::string_view context, std::span<const uint8_t> material, std::span<uint8_t> out)
{
    Blake3Hasher::new_derive_key(context).update(material).finalize(out);
}

} // namespace tervanix
