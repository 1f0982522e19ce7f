/*
 * Reads the asset manifest, looks entries up by kind and id, and turns their paths into file paths
 * below the assets folder. Loading refuses the whole manifest if one path would leave the folder
 * that holds it. Entries added through insert are not checked there, so asset_file_path repeats
 * the same join and test when a path is used.
 */
#include "assetfmt/manifest.h"

#include "common/path_text.h"
#include "common/text_file.h"
#include "common/utf8.h"

#include <optional>

namespace tervanix::assetfmt {

namespace {

bool is_forbidden_byte(unsigned char c) { return c < 0x20 || c == 0x7F || c == ':' || c == '\\'; }

// C1 control characters (U+0080 to U+009F) are 0xC2 0x80 to 0xC2 0x9F.
bool is_c1_control(std::string_view text, size_t i)
{
    // Relies on the text being valid UTF-8, where the byte after 0xC2 is at least 0x80, so only
    // the upper bound needs testing.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size()
        && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// `relative` joined to `root`, when the joined path, normalised, still lies
// below the normalised root.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& root, std::string_view relative)
{
    if (!is_manifest_path(relative))
        return std::nullopt;
    // A manifest opened by bare file name has an empty parent path; "." gives the comparison below
    // a real base.
    std::filesystem::path const base = root.empty() ? std::filesystem::path(".") : root;
    std::filesystem::path joined = base / std::filesystem::path(relative);
    // Works on the path text alone, so the file need not exist. With base "assets",
    // "assets/ships/a.mesh" gives "ships/a.mesh", while "x" gives "../x" and is refused.
    std::filesystem::path const inside = joined.lexically_normal().lexically_relative(base.lexically_normal());
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        return std::nullopt;
    return joined;
}

} // namespace

std::string Manifest::key(AssetKind kind, std::string_view id)
{
    // The kind prefix lets two kinds use the same id without colliding in the map.
    std::string key(asset_kind_name(kind));
    key += ':';
    key += id;
    return key;
}

const ManifestEntry* Manifest::get(AssetKind kind, std::string_view id) const
{
    auto const found = entries.find(key(kind, id));
    // The pointer refers into `entries`, so it must not outlive the manifest.
    return found == entries.end() ? nullptr : &found->second;
}

void Manifest::insert(AssetKind kind, std::string_view id, std::string path, std::string hash)
{
    entries.insert_or_assign(key(kind, id), ManifestEntry { kind, std::move(path), std::move(hash) });
}

ron::ReadResult<Manifest> read_manifest_text(std::string_view text, const ron::ReadSettings& settings)
{
    return ron::read_text<Manifest>(text, settings);
}

bool is_manifest_path(std::string_view path)
{
    // UTF-8 validity comes first because is_c1_control depends on it.
    if (path.empty() || !is_valid_utf8(path))
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (is_forbidden_byte(static_cast<unsigned char>(path[i])) || is_c1_control(path, i))
            return false;
    }
    return has_only_named_segments(path);
}

Result<std::filesystem::path> asset_file_path(const std::filesystem::path& root, const ManifestEntry& entry)
{
    auto joined = join_inside(root, entry.path);
    if (!joined)
        return make_error(
            "asset path " + quote_for_message(entry.path) + " is not a relative path inside the assets folder");
    return *std::move(joined);
}

Result<Manifest> load_manifest(const std::filesystem::path& path)
{
    std::string const text = TRY(read_text_file(path));
    auto manifest = read_manifest_text(text);
    if (!manifest)
        return std::unexpected(ron::to_error(manifest.error()));
    // Checked once here, so that no entry can name a file outside the folder.
    std::filesystem::path const root = path.parent_path();
    for (auto const& [key, entry] : manifest->entries) {
        if (!join_inside(root, entry.path))
            return make_error("manifest entry " + quote_for_message(key) + " has an unsafe path");
    }
    return *std::move(manifest);
}

} // namespace tervanix::assetfmt
