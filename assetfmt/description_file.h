#pragma once
// Loading an asset description document (prefab, material, scene, collision
// scene): read the file as UTF-8 text, under the context line
// "reading {path}"; parse it, under "parsing {path}". The document's own
// checks, if any, follow with their messages as they stand.

#include "common/error.h"
#include "platform/ron/ron_reader.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tervanix::assetfmt {

// The document's text, or the error under "reading {path}".
Result<std::string> read_description_text(const std::filesystem::path& path);

// A reading error of the document at `path` under "parsing {path}".
Error description_parse_error(const std::filesystem::path& path, const ron::ReadError& error);

// Reads and parses one document with its reader (read_prefab_def_text, ...).
template<typename T>
Result<T> load_description(const std::filesystem::path& path,
    ron::ReadResult<T> (*read)(std::string_view, const ron::ReadSettings&))
{
    std::string const text = TRY(read_description_text(path));
    auto document = read(text, ron::ReadSettings::description());
    if (!document)
        return std::unexpected(description_parse_error(path, document.error()));
    return *std::move(document);
}

// Reads and parses one document, then runs its checks (validate_scene_def,
// ...), whose message stands without a context line.
template<typename T>
Result<T> load_description(const std::filesystem::path& path,
    ron::ReadResult<T> (*read)(std::string_view, const ron::ReadSettings&), Result<void> (*validate)(const T&))
{
    T document = TRY(load_description(path, read));
    TRY(validate(document));
    return document;
}

} // namespace tervanix::assetfmt
