#pragma once
// Where "settings.ron" lives, how it is loaded (falling back to its backup
// copy, then to the defaults) and how it is saved: through a temporary file
// that is flushed and renamed over the old one, so that a crash never leaves
// a half-written file under the settings name. Each save has a temporary file
// of its own, so two clients of one user saving at once never take each
// other's; the last complete save wins.
//
//     std::filesystem::path path = settings_file_path(); // once, at start
//     LoadedSettings loaded = load_client_settings(path);
//     ... edits ...
//     Result<void> saved = save_client_settings(path, loaded.settings);

#include "client/settings/client_settings.h"
#include "common/error.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tervanix::client {

// $XDG_DATA_HOME/vorlane/config/settings.ron, with ~/.local/share standing in
// for an unset or relative $XDG_DATA_HOME; when neither gives a folder,
// vorlane/settings.ron under the current directory. Always absolute, so a
// later change of directory cannot move the file.
std::filesystem::path settings_file_path();
// The same from given values (none: the variable is unset).
std::filesystem::path settings_path_for(const std::optional<std::string>& xdg_data_home,
    const std::optional<std::string>& home, const std::filesystem::path& current_directory);

// The sibling whose file name is the path's own with `suffix` appended
// (settings.ron.tmp); "settings.ron" stands in for a path without a file name.
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// The settings file, else its ".bak" copy, else the defaults (when neither
// file is present). Never creates, renames or removes a file.
Result<ClientSettings> load_settings_with_backup(const std::filesystem::path& path);

struct LoadedSettings {
    ClientSettings settings;
    // One line for the settings notice; none when the file loaded cleanly.
    std::optional<std::string> load_error;
    // The settings file was refused and no copy of it could be kept: a save
    // would replace the player's only copy, so nothing may be saved over it
    // while these settings are in use.
    bool saves_held = false;
};

// Never fails: a file that cannot be used gives the defaults and its error
// chain in one line. A settings file that is present but cannot be read or
// decoded is first copied to "settings.ron.invalid", because the next save
// would overwrite it, unless that copy already holds the same bytes (the
// settings are loaded again at every world entry); the notice says where the
// copy is. When even the copy
// fails (a file the client may not read), saves are held and the notice
// says so.
LoadedSettings load_client_settings(const std::filesystem::path& path);

// The file operations of a save, one call per step, so that each step can be
// made to fail in tests.
class SettingsFiles {
public:
    virtual ~SettingsFiles() = default;
    virtual std::error_code create_directories(const std::filesystem::path& folder) = 0;
    // Creates a file that is not there yet (never opens an existing one);
    // gives a descriptor, or file_exists when the name is taken.
    virtual std::expected<int, std::error_code> create_new(const std::filesystem::path& path) = 0;
    // Bytes accepted (possibly fewer than offered, possibly 0).
    virtual std::expected<size_t, std::error_code> write(int file, std::string_view bytes) = 0;
    // Flushes the file's data to the storage device.
    virtual std::error_code sync(int file) = 0;
    virtual void close(int file) = 0;
    // Replaces a file already at `to`.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // The file system gives the path's metadata (links followed).
    virtual bool is_present(const std::filesystem::path& path) = 0;
};

// The operating system's files.
SettingsFiles& system_settings_files();

// A fresh name for the temporary file of one save, beside the settings file:
// "settings.ron.tmp-" and 16 random hexadecimal digits.
std::filesystem::path unique_temporary_path(const std::filesystem::path& path);

// Writes a sanitized copy of `settings` as the versioned document; the record
// itself is not changed. A successful save also removes temporary files that
// crashed saves left beside the settings file an hour or more ago.
Result<void> save_client_settings(const std::filesystem::path& path, const ClientSettings& settings);
Result<void> save_client_settings(const std::filesystem::path& path, const ClientSettings& settings,
    SettingsFiles& files);

// The exact bytes a save writes for `settings`: pretty RON, "\r\n" line ends,
// four-space indent, no line end after the last ")".
Result<std::string> encode_settings_document(const ClientSettings& settings);

} // namespace tervanix::client
