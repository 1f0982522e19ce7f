#include "client/settings/settings_storage.h"

#include "common/content_hash.h"
#include "common/private_folders.h"
#include "platform/os/paths.h"
#include "platform/ron/ron_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace tervanix::client {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SETTINGS_FILE_NAME = "settings.ron";
constexpr std::string_view INVALID_SUFFIX = ".invalid";
// The one temporary name that every save of older clients used.
constexpr std::string_view SHARED_TEMPORARY_SUFFIX = ".tmp";
// A save's own temporary name: this, then TEMPORARY_TAG_BYTES random bytes in
// lowercase hexadecimal.
constexpr std::string_view UNIQUE_TEMPORARY_SUFFIX = ".tmp-";
constexpr size_t TEMPORARY_TAG_BYTES = 8;
// A taken name is only ever another save's or a crashed save's leftover; with
// 64 random bits a second clash in a row does not happen.
constexpr int TEMPORARY_NAME_ATTEMPTS = 8;
// A save holds its temporary file for milliseconds, or seconds on a slow
// disk; one untouched for this long was left by a save that crashed.
constexpr auto STALE_TEMPORARY_AGE = std::chrono::hours(1);

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// A variable that names an absolute folder; a relative one is ignored, as
// the base-directory rules say.
std::optional<fs::path> absolute_folder(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return std::nullopt;
    fs::path folder(*value);
    if (!folder.is_absolute())
        return std::nullopt;
    return folder;
}

std::unexpected<Error> failure(std::error_code error, std::string context)
{
    return std::unexpected(Error::msg(os::os_error_text(error)).context(std::move(context)));
}

class SystemSettingsFiles final : public SettingsFiles {
public:
    std::error_code create_directories(const fs::path& folder) override
    {
        return create_private_folders(folder);
    }

    std::expected<int, std::error_code> create_new(const fs::path& path) override
    {
        int const file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0)
            return std::unexpected(std::error_code(errno, std::generic_category()));
        return file;
    }

    std::expected<size_t, std::error_code> write(int file, std::string_view bytes) override
    {
        ssize_t const written = ::write(file, bytes.data(), bytes.size());
        if (written < 0)
            return std::unexpected(std::error_code(errno, std::generic_category()));
        return static_cast<size_t>(written);
    }

    std::error_code sync(int file) override
    {
        if (::fsync(file) != 0)
            return std::error_code(errno, std::generic_category());
        return {};
    }

    void close(int file) override { ::close(file); }

    std::error_code rename(const fs::path& from, const fs::path& to) override
    {
        std::error_code error;
        fs::rename(from, to, error);
        return error;
    }

    std::error_code remove(const fs::path& path) override
    {
        if (::unlink(path.c_str()) != 0)
            return std::error_code(errno, std::generic_category());
        return {};
    }

    bool is_present(const fs::path& path) override
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }
};

// Writes every byte; an interrupted write is tried again, and a write that
// takes no bytes at all ends the loop.
Result<void> write_all(SettingsFiles& files, int file, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = files.write(file, bytes);
        if (!written) {
            if (written.error() == std::errc::interrupted)
                continue;
            return std::unexpected(Error::msg(os::os_error_text(written.error())));
        }
        if (*written == 0)
            return make_error("failed to write whole buffer");
        bytes.remove_prefix(std::min(*written, bytes.size()));
    }
    return {};
}

// Steps after the temporary file holds the document: put it in place,
// moving an existing file aside when a direct replace fails.
Result<void> install_temporary(SettingsFiles& files, const fs::path& path, const fs::path& temporary,
    const fs::path& backup)
{
    std::error_code const replace_error = files.rename(temporary, path);
    if (!replace_error) {
        files.remove(backup);
        return {};
    }
    // Nothing to repair: a folder in the file's place is not a settings file
    // to be moved aside, and it would stay behind as the backup.
    if (!files.is_present(path) || replace_error == std::errc::is_a_directory)
        return failure(replace_error, "installing client settings " + path.string());
    if (files.is_present(backup)) {
        if (std::error_code error = files.remove(backup))
            return failure(error, "removing stale settings backup " + backup.string());
    }
    if (std::error_code error = files.rename(path, backup)) {
        return failure(error,
            "moving existing settings " + path.string() + " to backup after replace failed: "
                + os::os_error_text(replace_error));
    }
    if (std::error_code error = files.rename(temporary, path)) {
        files.rename(backup, path);
        return failure(error, "replacing client settings " + path.string());
    }
    // The backup lives only as long as the repair; one left behind would
    // stand in for the settings file at a later load.
    if (std::error_code error = files.remove(backup))
        return failure(error, "removing settings backup " + backup.string());
    return {};
}

struct TemporaryFile {
    int file;
    fs::path path;
};

// Creates this save's own temporary file, trying a new name when one is taken.
Result<TemporaryFile> create_temporary(SettingsFiles& files, const fs::path& path)
{
    fs::path temporary;
    std::error_code error;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = unique_temporary_path(path);
        auto created = files.create_new(temporary);
        if (created)
            return TemporaryFile { *created, temporary };
        error = created.error();
        if (error != std::errc::file_exists)
            break;
    }
    return failure(error, "opening temporary settings " + temporary.string());
}

// Writes the whole text and flushes it to the storage device; the file is
// closed either way.
Result<void> fill_temporary(SettingsFiles& files, const TemporaryFile& temporary, std::string_view text)
{
    if (Result<void> written = write_all(files, temporary.file, text); !written) {
        files.close(temporary.file);
        return std::unexpected(
            std::move(written).error().context("writing temporary settings " + temporary.path.string()));
    }
    if (std::error_code error = files.sync(temporary.file)) {
        files.close(temporary.file);
        return failure(error, "syncing temporary settings " + temporary.path.string());
    }
    files.close(temporary.file);
    return {};
}

Result<void> write_temporary_and_install(SettingsFiles& files, const fs::path& path, std::string_view text)
{
    Result<TemporaryFile> temporary = create_temporary(files, path);
    if (!temporary)
        return std::unexpected(std::move(temporary).error());
    Result<void> saved = fill_temporary(files, *temporary, text);
    if (saved)
        saved = install_temporary(files, path, temporary->path, path_with_suffix(path, ".bak"));
    // The name is this save's alone, so removing it can never take another
    // save's file.
    if (!saved)
        files.remove(temporary->path);
    return saved;
}

// Whether `name` is a temporary file of a save of the settings file named
// `settings_name`: a unique one, or the shared name of older clients.
bool is_temporary_name(std::string_view name, std::string_view settings_name)
{
    if (!name.starts_with(settings_name))
        return false;
    name.remove_prefix(settings_name.size());
    if (name == SHARED_TEMPORARY_SUFFIX)
        return true;
    if (!name.starts_with(UNIQUE_TEMPORARY_SUFFIX))
        return false;
    name.remove_prefix(UNIQUE_TEMPORARY_SUFFIX.size());
    auto const lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return name.size() == 2 * TEMPORARY_TAG_BYTES && std::all_of(name.begin(), name.end(), lower_hex);
}

// Removes the temporary files that crashed saves left beside the settings
// file; a running save's file is far younger than the age kept. Best effort:
// whatever cannot be listed or removed stays.
void remove_stale_temporaries(SettingsFiles& files, const fs::path& path)
{
    fs::path const settings = path_with_suffix(path, "");
    std::string const settings_name = settings.filename().string();
    fs::path folder = settings.parent_path();
    if (folder.empty())
        folder = ".";
    auto const now = fs::file_time_type::clock::now();
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (!is_temporary_name(entry->path().filename().string(), settings_name))
            continue;
        std::error_code entry_error;
        if (entry->symlink_status(entry_error).type() != fs::file_type::regular)
            continue;
        fs::file_time_type const written = entry->last_write_time(entry_error);
        if (!entry_error && now - written >= STALE_TEMPORARY_AGE)
            stale.push_back(entry->path());
    }
    for (const fs::path& leftover : stale)
        files.remove(leftover);
}

// What the loader found, with whether the settings file itself was present
// and refused (the caller keeps a copy of such a file).
struct BackupLoad {
    Result<ClientSettings> settings;
    std::optional<Error> primary_error;
};

BackupLoad load_with_backup(const fs::path& path)
{
    SettingsFiles& files = system_settings_files();
    fs::path const backup = path_with_suffix(path, ".bak");
    if (!files.is_present(path)) {
        if (files.is_present(backup))
            return { decode_settings_document(backup), std::nullopt };
        return { ClientSettings {}, std::nullopt };
    }
    Result<ClientSettings> primary = decode_settings_document(path);
    if (primary)
        return { std::move(primary), std::nullopt };
    Error primary_error = primary.error();
    if (!files.is_present(backup))
        return { std::move(primary), std::move(primary_error) };
    Result<ClientSettings> from_backup = decode_settings_document(backup);
    if (from_backup)
        return { std::move(from_backup), std::move(primary_error) };
    std::string line = "loading settings backup after primary failed: " + primary_error.one_line();
    return { std::unexpected(std::move(from_backup).error().context(std::move(line))), std::move(primary_error) };
}

struct KeptCopy {
    bool kept = false;
    std::string notice; // what happened, for the settings notice
};

// Both files are readable regular files with the same bytes.
bool same_file_contents(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (!fs::is_regular_file(a, error) || !fs::is_regular_file(b, error))
        return false;
    auto const size = fs::file_size(a, error);
    if (error || fs::file_size(b, error) != size || error)
        return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second)
        return false;
    std::vector<char> left(1 << 16), right(1 << 16);
    while (first && second) {
        first.read(left.data(), std::streamsize(left.size()));
        second.read(right.data(), std::streamsize(right.size()));
        if (first.gcount() != second.gcount()
            || !std::equal(left.begin(), left.begin() + first.gcount(), right.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

// Copies a refused settings file aside, so that a save may replace it. A
// copy with the same bytes is already there from an earlier load (every
// world entry loads the settings again): it is kept as it is rather than
// written again, which for a large file would cost a full copy each time.
KeptCopy keep_refused_file(const fs::path& path)
{
    fs::path const kept = path_with_suffix(path, INVALID_SUFFIX);
    if (same_file_contents(path, kept))
        return { true, "the unreadable settings file was kept as " + kept.string() };
    std::error_code error;
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing, error);
    if (error)
        return { false,
            "could not keep a copy of the unreadable settings file as " + kept.string() + ": "
                + os::os_error_text(error) + "; settings changes will not be saved over it" };
    return { true, "the unreadable settings file was kept as " + kept.string() };
}

} // namespace

fs::path settings_path_for(const std::optional<std::string>& xdg_data_home, const std::optional<std::string>& home,
    const fs::path& current_directory)
{
    std::optional<fs::path> data_home = absolute_folder(xdg_data_home);
    if (!data_home) {
        if (std::optional<fs::path> home_folder = absolute_folder(home))
            data_home = *home_folder / ".local" / "share";
    }
    if (data_home)
        return *data_home / "vorlane" / "config" / SETTINGS_FILE_NAME;
    return current_directory / "vorlane" / SETTINGS_FILE_NAME;
}

fs::path settings_file_path()
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error)
        current = fs::path("/");
    return settings_path_for(environment("XDG_DATA_HOME"), environment("HOME"), current);
}

fs::path unique_temporary_path(const fs::path& path)
{
    std::random_device random;
    std::array<uint8_t, TEMPORARY_TAG_BYTES> tag {};
    for (size_t at = 0; at < tag.size(); at += sizeof(uint32_t)) {
        uint32_t const bits = random();
        std::memcpy(tag.data() + at, &bits, sizeof bits);
    }
    return path_with_suffix(path, std::string(UNIQUE_TEMPORARY_SUFFIX) + to_lower_hex(tag));
}

fs::path path_with_suffix(const fs::path& path, std::string_view suffix)
{
    fs::path name = path.filename();
    if (name.empty())
        name = SETTINGS_FILE_NAME;
    fs::path sibling = path;
    sibling.replace_filename(name.string() + std::string(suffix));
    return sibling;
}

Result<ClientSettings> load_settings_with_backup(const fs::path& path)
{
    return load_with_backup(path).settings;
}

LoadedSettings load_client_settings(const fs::path& path)
{
    BackupLoad load = load_with_backup(path);
    std::optional<std::string> notice;
    bool saves_held = false;
    if (!load.settings)
        notice = load.settings.error().one_line();
    if (load.primary_error) {
        KeptCopy const copy = keep_refused_file(path);
        saves_held = !copy.kept;
        // A backup that stood in leaves no error of its own; the refused
        // file's is shown so the player knows their file was set aside.
        if (!notice)
            notice = load.primary_error->one_line() + "; the settings backup was used";
        *notice += " (" + copy.notice + ")";
    }
    if (!load.settings)
        return { ClientSettings {}, std::move(notice), saves_held };
    return { std::move(*load.settings), std::move(notice), saves_held };
}

SettingsFiles& system_settings_files()
{
    static SystemSettingsFiles files;
    return files;
}

Result<std::string> encode_settings_document(const ClientSettings& settings)
{
    ron::WriteSettings format;
    format.pretty = true;
    format.new_line = "\r\n";
    format.indent = "    ";
    return ron::write_text(settings_to_stored_file(settings), format);
}

Result<void> save_client_settings(const fs::path& path, const ClientSettings& settings)
{
    return save_client_settings(path, settings, system_settings_files());
}

Result<void> save_client_settings(const fs::path& path, const ClientSettings& settings, SettingsFiles& files)
{
    fs::path const parent = path.parent_path();
    if (!parent.empty() && !parent.filename().empty()) {
        if (std::error_code error = files.create_directories(parent))
            return failure(error, "creating settings directory " + parent.string());
    }
    auto text = encode_settings_document(settings);
    if (!text)
        return std::unexpected(std::move(text).error().context("encoding client settings"));

    Result<void> saved = write_temporary_and_install(files, path, *text);
    if (saved)
        remove_stale_temporaries(files, path);
    return saved;
}

} // namespace tervanix::client
