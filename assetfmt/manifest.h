#pragma once
// The asset manifest, "manifest.ron" at the root of the assets folder: every
// cooked asset under its key "{kind}:{id}", with its file and content hash.
//
// Assets are found only through the manifest: an asset id from the server or
// from a document is looked up here and never turned into a path itself.
// Each entry's path is checked when the manifest is loaded: relative,
// "/"-separated, no empty, "." or ".." part, no ":", "\" or control
// character, so that joined to the assets folder it stays inside it.

#include "assetfmt/asset_kind.h"
#include "common/error.h"
#include "common/record.h"
#include "platform/ron/ron_reader.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tervanix::assetfmt {

struct ManifestEntry {
    AssetKind kind = AssetKind::Mesh;
    std::string path; // the cooked file, relative to the assets root
    std::string hash; // content hash text form; checked by each user that decodes it

    bool operator==(const ManifestEntry&) const = default;
};
TERVANIX_RECORD(ManifestEntry, field("kind", &ManifestEntry::kind), field("path", &ManifestEntry::path),
    field("hash", &ManifestEntry::hash));

struct Manifest {
    uint32_t version = 0; // kept as read, never checked
    // Ordered by the bytes of the key.
    std::map<std::string, ManifestEntry> entries;

    // "{kind}:{id}", e.g. "CollisionScene:a/b".
    static std::string key(AssetKind kind, std::string_view id);
    // The entry under exactly that key, or null. The entry's own kind is not
    // compared with `kind`.
    const ManifestEntry* get(AssetKind kind, std::string_view id) const;
    // Stores an entry under its key, replacing one that was there (tools and
    // tests; the game never changes a manifest).
    void insert(AssetKind kind, std::string_view id, std::string path, std::string hash);

    bool operator==(const Manifest&) const = default;
};
TERVANIX_RECORD(Manifest, field("version", &Manifest::version), field("entries", &Manifest::entries));

// Reads the text of a manifest; checks its form only.
ron::ReadResult<Manifest> read_manifest_text(std::string_view text,
    const ron::ReadSettings& settings = ron::ReadSettings::description());

// Reads, parses and checks the manifest at `path` (the assets root joined
// with "manifest.ron"). Adds no context line: callers name what they load.
Result<Manifest> load_manifest(const std::filesystem::path& path);

// Whether `path` is a manifest path: relative, "/"-separated, each part
// non-empty and neither "." nor "..", no ":", "\", control character or NUL.
bool is_manifest_path(std::string_view path);

// The file of an entry: the assets root joined with its path. Refuses a path
// that is no manifest path.
Result<std::filesystem::path> asset_file_path(const std::filesystem::path& root, const ManifestEntry& entry);

} // namespace tervanix::assetfmt
