#pragma once
// BLAKE3: hashing, keyed hashing (MAC) and key derivation, with extendable
// output.
//
// The input is split into 1024-byte chunks of sixteen 64-byte blocks. Each
// chunk is compressed into a chaining value; chaining values are merged
// pairwise into a binary tree whose root gives the output. The hasher keeps one
// chunk in progress and a stack of the roots of the finished complete
// subtrees, so it needs no heap and handles input of any length incrementally.
//
//     Blake3Hasher hasher = Blake3Hasher::new_hash();
//     hasher.update(first_part);
//     hasher.update(second_part);
//     std::array<uint8_t, 32> digest = hasher.finalize();

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tervanix {

inline constexpr size_t blake3_key_len = 32;
inline constexpr size_t blake3_out_len = 32;
inline constexpr size_t blake3_block_len = 64;
inline constexpr size_t blake3_chunk_len = 1024;

using Blake3Digest = std::array<uint8_t, blake3_out_len>;
using Blake3Key = std::array<uint8_t, blake3_key_len>;

class Blake3Hasher {
public:
    // Plain hashing.
    static Blake3Hasher new_hash();
    // Keyed hashing (a MAC) under a 32-byte key.
    static Blake3Hasher new_keyed(std::span<const uint8_t, blake3_key_len> key);
    // Key derivation: the context string names the purpose of the key and
    // should be hard-coded and globally unique; the key material is then fed
    // with update().
    static Blake3Hasher new_derive_key(std::string_view context);

    Blake3Hasher& update(std::span<const uint8_t> input);
    Blake3Hasher& update(std::string_view input);

    // The first out.size() bytes of the output; any length, the hasher is left
    // unchanged so more input may follow.
    void finalize(std::span<uint8_t> out) const;
    Blake3Digest finalize() const;
    // Output bytes starting at byte `seek` of the extendable output stream.
    void finalize_xof(std::span<uint8_t> out, uint64_t seek) const;

private:
    struct ChunkState {
        uint32_t cv[8];
        uint64_t chunk_counter;
        uint8_t block[blake3_block_len];
        uint8_t block_len;
        uint8_t blocks_compressed;
        uint8_t flags;

        size_t len() const { return size_t(blocks_compressed) * blake3_block_len + block_len; }
    };
    struct Output;

    Blake3Hasher(const uint32_t key_words[8], uint8_t flags);
    static ChunkState start_chunk(const uint32_t key_words[8], uint64_t chunk_counter, uint8_t flags);
    static void update_chunk(ChunkState& chunk, const uint8_t* input, size_t length);
    static Output chunk_output(const ChunkState& chunk);
    void push_chunk_cv(const uint32_t cv[8], uint64_t total_chunks);
    Output root_output() const;

    // 2^64 bytes of input are at most 2^54 chunks, so the tree is at most 54
    // levels deep.
    static constexpr size_t max_depth = 54;

    uint32_t m_key[8] {};
    ChunkState m_chunk;
    uint32_t m_cv_stack[max_depth][8] {};
    uint8_t m_cv_stack_len = 0;
    uint8_t m_flags;
};

Blake3Digest blake3(std::span<const uint8_t> input);
Blake3Digest blake3_keyed(std::span<const uint8_t, blake3_key_len> key, std::span<const uint8_t> input);
// Derives out.size() bytes of key from `context` and `material`.
void blake3_derive_key(std::string_view context, std::span<const uint8_t> material, std::span<uint8_t> out);

} // namespace tervanix
