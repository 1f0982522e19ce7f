#pragma once
// Compiled shader code kept on disk between runs, by the hash of everything
// that shapes it (the GLSL text, the stage, the entry point and the compile
// settings), so a later start skips the GLSL compiler. Each file carries the
// hash of its own words; a file that is short, torn or altered is ignored and
// the shader is compiled again. Writes go to a temporary file renamed into
// place, so processes sharing the folder never read half a file.
//
//     auto const key = spirv_cache_key(source, "vertex", "vs_main");
//     if (auto words = load_cached_spirv(dir, key)) return *words;
//     store_cached_spirv(dir, key, compiled); // best effort

#include "common/blake3.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tervanix::gpu {

// $XDG_CACHE_HOME/tervanix/spirv, else ~/.cache/tervanix/spirv; none when
// neither gives an absolute folder or TERVANIX_SHADER_CACHE is "off".
std::optional<std::filesystem::path> default_spirv_cache_dir();

Blake3Digest spirv_cache_key(std::string_view source, std::string_view stage, std::string_view entry);

// The words stored under `key`, when the file is whole and is SPIR-V.
std::optional<std::vector<uint32_t>> load_cached_spirv(const std::filesystem::path& dir, const Blake3Digest& key);

// Stores the words; a folder that cannot be written is left alone.
void store_cached_spirv(const std::filesystem::path& dir, const Blake3Digest& key, const std::vector<uint32_t>& words);

} // namespace tervanix::gpu
