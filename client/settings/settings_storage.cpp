#include "client/settings/settings_storage.h"

#include "platform/os/paths.h"
#include "platform/ron/ron_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tervanix::client {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SETTINGS_FILE_NAME = "settings.ron";
constexpr std::string_view INVALID_SUFFIX = ".invalid";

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
        std::error_code error;
        fs::create_directories(folder, error);
        return error;
    }

    std::expected<int, std::error_code> open_for_writing(const fs::path& path) override
    {
        int const file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
    if (!files.is_present(path))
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
    files.remove(backup);
    return {};
}

Result<void> write_temporary_and_install(SettingsFiles& files, const fs::path& path, std::string_view text)
{
    fs::path const temporary = path_with_suffix(path, ".tmp");
    fs::path const backup = path_with_suffix(path, ".bak");

    auto opened = files.open_for_writing(temporary);
    if (!opened)
        return failure(opened.error(), "opening temporary settings " + temporary.string());
    int const file = *opened;
    if (Result<void> written = write_all(files, file, text); !written) {
        files.close(file);
        return std::unexpected(std::move(written).error().context("writing temporary settings " + temporary.string()));
    }
    if (std::error_code error = files.sync(file)) {
        files.close(file);
        return failure(error, "syncing temporary settings " + temporary.string());
    }
    files.close(file);
    return install_temporary(files, path, temporary, backup);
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

// Copies a refused settings file aside; says in the notice what happened.
std::string keep_refused_file(const fs::path& path)
{
    fs::path const kept = path_with_suffix(path, INVALID_SUFFIX);
    std::error_code error;
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing, error);
    if (error)
        return "could not keep a copy of the unreadable settings file as " + kept.string() + ": "
            + os::os_error_text(error);
    return "the unreadable settings file was kept as " + kept.string();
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
    if (!load.settings)
        notice = load.settings.error().one_line();
    if (load.primary_error) {
        std::string const kept = keep_refused_file(path);
        // A backup that stood in leaves no error of its own; the refused
        // file's is shown so the player knows their file was set aside.
        if (!notice)
            notice = load.primary_error->one_line() + "; the settings backup was used";
        *notice += " (" + kept + ")";
    }
    if (!load.settings)
        return { ClientSettings {}, std::move(notice) };
    return { std::move(*load.settings), std::move(notice) };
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
    if (!saved)
        files.remove(path_with_suffix(path, ".tmp"));
    return saved;
}

} // namespace tervanix::client
