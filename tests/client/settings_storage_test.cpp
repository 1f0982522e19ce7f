/*
 * Checks how client settings are turned into text, saved, loaded and recovered, mostly on real
 * files in throwaway folders. Loading is driven through a table of states of the settings file and
 * its `.bak` copy. Saving is driven through a `SettingsFiles` that passes calls on to the system
 * but makes one chosen step fail. Small helpers write raw bytes, read them back and list a folder,
 * so a test can check what a call left behind as well as what it returned. The last test lets two
 * child processes save to one path while the parent keeps reading it.
 */
#include "client/settings/settings_storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace tervanix::client {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    // The process id and a random number together keep folders apart, both between test processes
    // and between several folders made by one process.
    TempFolder()
    {
        std::random_device random;
        m_path = fs::temp_directory_path() / ("tervanix-settings-" + std::to_string(::getpid()) + "-"
            + std::to_string(random()));
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        // The overload with an error code does not report a failed removal by throwing, which in a
        // destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Creates the parent folders first and replaces any earlier content. Binary mode keeps the bytes
// exactly as given, which matters for the invalid UTF-8 and the line ends used below.
void write_file(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing or cannot be opened gives an empty string, not an error. The test with
// two processes relies on this while no save has put the file in place yet.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Lists one level and does not go into subfolders. The iterator throws when the folder does not
// exist, so a caller that may have no folder checks for it first.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A save's own temporary name: "settings.ron.tmp-" and 16 lowercase hex digits.
bool is_unique_temporary(const fs::path& temporary, const fs::path& settings)
{
    // For `settings.ron` the name must be 12 + 5 + 16 = 33 characters long. The digit check starts
    // after the prefix, whose own letters and dots would fail it. The folder must match too,
    // because a rename can replace a file in one step only within one file system.
    std::string const name = temporary.filename().string();
    std::string const prefix = settings.filename().string() + ".tmp-";
    return temporary.parent_path() == settings.parent_path() && name.starts_with(prefix)
        && name.size() == prefix.size() + 16
        && name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// The exact text of default settings: CRLF line ends, four spaces for each level, a comma after
// each field and no line end after the last bracket. Any change to a default or to the writer
// shows up here.
constexpr std::string_view GOLDEN_DEFAULT = "(\r\n"
                                            "    version: 3,\r\n"
                                            "    audio: (\r\n"
                                            "        master_volume: 1.0,\r\n"
                                            "        game_volume: 1.0,\r\n"
                                            "        music_volume: 0.5,\r\n"
                                            "        party_voice_volume: 1.0,\r\n"
                                            "        voice_enabled: true,\r\n"
                                            "        input_device: None,\r\n"
                                            "        output_device: None,\r\n"
                                            "        microphone_gain: 1.0,\r\n"
                                            "        push_to_talk: \"keyboard:key_t\",\r\n"
                                            "    ),\r\n"
                                            "    controls: (\r\n"
                                            "        contract_log: \"keyboard:key_l\",\r\n"
                                            "        planet_tilt: true,\r\n"
                                            "    ),\r\n"
                                            ")";

TEST(SettingsStorage, DefaultFileIsTheGoldenBytes)
{
    TempFolder folder;
    // Neither of the two folders exists yet, so the save has to create them before it can write.
    fs::path const path = folder.path() / "vorlane" / "config" / "settings.ron";
    ASSERT_TRUE(save_client_settings(path, ClientSettings {}));
    std::string const written = read_bytes(path);
    EXPECT_EQ(written, GOLDEN_DEFAULT);
    // The size and the count of line ends pin the golden text itself: 18 lines with 17 breaks,
    // since the last line has none. An edit to the constant that went along with a change in the
    // writer would still be noticed.
    EXPECT_EQ(written.size(), 416u);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 17);
    EXPECT_EQ(names_in(path.parent_path()), std::set<std::string> { "settings.ron" });
}

TEST(SettingsStorage, ValuesAreWrittenInTheirShortestForm)
{
    ClientSettings settings;
    settings.audio.music_volume = 0.3f;
    settings.audio.microphone_gain = 2.0f;
    // Negative zero compares equal to zero, but its sign must survive in the text.
    settings.audio.game_volume = -0.0f;
    // Small enough that common number formatting would switch to an exponent; the document must
    // spell out the digits instead.
    settings.audio.master_volume = 0.0000001f;
    settings.audio.output_device = "a\"b\\c\td\u00a0\u00ad\u0301\x01\x7f\u00e9\u00ae";
    auto text = encode_settings_document(settings);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("        music_volume: 0.3,\r\n"), std::string::npos);
    EXPECT_NE(text->find("        microphone_gain: 2.0,\r\n"), std::string::npos);
    EXPECT_NE(text->find("        game_volume: -0.0,\r\n"), std::string::npos);
    EXPECT_NE(text->find("        master_volume: 0.0000001,\r\n"), std::string::npos);
    EXPECT_NE(text->find("        output_device: Some(\"a\\\"b\\\\c\\td\\u{a0}\\u{ad}\\u{301}\\u{1}\\u{7f}\u00e9\u00ae\"),\r\n"),
        std::string::npos)
        << *text;
}

// The file gets the cleaned values, 5.0 cut to 1.0 and the name trimmed to "mic", while the
// caller's settings stay as they were. A caller cannot count on a save to tidy the settings it
// holds.
TEST(SettingsStorage, SaveSanitizesACopyOnly)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    ClientSettings settings;
    settings.audio.master_volume = 5.0f;
    settings.audio.input_device = "  mic ";
    // A full copy, so that the comparison after the save covers each field and not just the two
    // set above.
    ClientSettings const before = settings;
    ASSERT_TRUE(save_client_settings(path, settings));
    EXPECT_EQ(settings, before);
    auto loaded = load_client_settings(path);
    EXPECT_EQ(loaded.load_error, std::nullopt);
    EXPECT_EQ(loaded.settings.audio.master_volume, 1.0f);
    EXPECT_EQ(loaded.settings.audio.input_device, "mic");
}

TEST(SettingsStorage, TwoSavesLeaveOnlyTheSettingsFile)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    // A backup from some earlier run. A save that succeeds must also clear this away, or a later
    // load could fall back to outdated settings.
    write_file(path_with_suffix(path, ".bak"), "stale");
    ClientSettings settings;
    ASSERT_TRUE(save_client_settings(path, settings));
    // Makes the second document differ from the first, so the load at the end shows that the
    // second save really replaced the file.
    settings.planet_tilt = false;
    ASSERT_TRUE(save_client_settings(path, settings));
    EXPECT_EQ(names_in(folder.path()), std::set<std::string> { "settings.ron" });
    EXPECT_EQ(load_client_settings(path).settings, settings);
}

// The data home is tried first, then the home folder, then the working folder. A value that is
// unset, empty or relative is passed over, so "relative" gives the same path as no data home at
// all.
TEST(SettingsStorage, PathsAndSuffixes)
{
    EXPECT_EQ(settings_path_for("/data", "/home/p", "/cwd"), fs::path("/data/vorlane/config/settings.ron"));
    EXPECT_EQ(settings_path_for(std::nullopt, "/home/p", "/cwd"),
        fs::path("/home/p/.local/share/vorlane/config/settings.ron"));
    EXPECT_EQ(settings_path_for("", "/home/p", "/cwd"), fs::path("/home/p/.local/share/vorlane/config/settings.ron"));
    EXPECT_EQ(settings_path_for("relative", "/home/p", "/cwd"),
        fs::path("/home/p/.local/share/vorlane/config/settings.ron"));
    // The last fallback is a shorter path, with no `config` folder in it.
    EXPECT_EQ(settings_path_for(std::nullopt, std::nullopt, "/cwd"), fs::path("/cwd/vorlane/settings.ron"));
    EXPECT_EQ(settings_path_for("rel", "also-rel", "/cwd"), fs::path("/cwd/vorlane/settings.ron"));
    // Uses the real environment of the test run, so only the form of the result can be checked.
    EXPECT_TRUE(settings_file_path().is_absolute());

    EXPECT_EQ(path_with_suffix("/a/settings.ron", ".tmp"), fs::path("/a/settings.ron.tmp"));
    EXPECT_EQ(path_with_suffix("/a/settings.ron", ".bak"), fs::path("/a/settings.ron.bak"));
    // A path that ends in a slash has no file name to add a suffix to, so the usual settings name
    // is put in first.
    EXPECT_EQ(path_with_suffix("/a/", ".bak"), fs::path("/a/settings.ron.bak"));

    fs::path const first = unique_temporary_path("/a/settings.ron");
    // The same input as the line above must give another name, because two saves of one file may
    // overlap.
    fs::path const second = unique_temporary_path("/a/settings.ron");
    EXPECT_TRUE(is_unique_temporary(first, "/a/settings.ron")) << first;
    EXPECT_TRUE(is_unique_temporary(second, "/a/settings.ron")) << second;
    EXPECT_NE(first, second);
}

TEST(SettingsStorage, FallbackFolderIsCreatedOnFirstSave)
{
    TempFolder folder;
    fs::path const path = settings_path_for(std::nullopt, std::nullopt, folder.path());
    // Working out a path must not touch the disk; the folder appears with the first save.
    EXPECT_FALSE(fs::exists(path.parent_path()));
    ASSERT_TRUE(save_client_settings(path, ClientSettings {}));
    EXPECT_EQ(read_bytes(folder.path() / "vorlane" / "settings.ron"), GOLDEN_DEFAULT);
}

TEST(SettingsStorage, TheFoldersASaveCreatesAreTheOwnersAlone)
{
    TempFolder folder;
    // Under a mask of 022 a plainly created folder would be open to other users for reading.
    // Owner-only folders must then be the save's own doing and not a side effect of the tester's
    // mask. The mask belongs to the whole process, so it is put back after the save.
    mode_t const previous_mask = ::umask(022);
    // A data home that does not exist yet is created too.
    fs::path const path = settings_path_for((folder.path() / "data").string(), std::nullopt, "/");
    ASSERT_TRUE(save_client_settings(path, ClientSettings {}));
    ::umask(previous_mask);
    // Checks each level that the save had to create, from the data home down. The temporary folder
    // itself was made by the test and is left out.
    for (fs::path const& made : { folder.path() / "data", folder.path() / "data" / "vorlane", path.parent_path() })
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

TEST(SettingsStorage, AFolderInTheSettingsFilesPlaceFailsTheSaveAndLeavesNoBackup)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    // The folder is not empty, so no rename of a file can take its place.
    fs::create_directories(path / "inside");
    Result<void> const saved = save_client_settings(path, ClientSettings {});
    ASSERT_FALSE(saved);
    // The front of the chain is the outermost message, which names the step and the path.
    EXPECT_EQ(saved.error().chain().front(), "installing client settings " + path.string());
    EXPECT_TRUE(fs::is_directory(path / "inside"));
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    // One entry means that the temporary file is gone and that the folder was not moved aside as a
    // backup, as an old settings file would have been.
    EXPECT_EQ(names, std::set<std::string> { "settings.ron" });
}

// ---- the load matrix ----

enum class FileState { absent, valid, invalid };

// The volumes 0.25 and 0.75 differ from each other and from the default of 1.0, so the loaded
// volume alone tells which source was used.
constexpr std::string_view VALID_PRIMARY = "(version: 3, audio: (master_volume: 0.25))";
constexpr std::string_view VALID_BACKUP = "(version: 3, audio: (master_volume: 0.75))";
// The closing bracket is missing. The text is 11 characters long, so the reader gives up just past
// its end, which is the 1:12 in the notices below.
constexpr std::string_view INVALID_TEXT = "(version: 3";

// Covers the nine combinations of an absent, valid or invalid settings file and backup. A valid
// settings file settles the matter, and a bad backup beside it is not mentioned. Otherwise the
// backup is tried, and the defaults come last. Only a refused settings file gets a copy, not a
// refused backup.
TEST(SettingsStorage, LoadMatrix)
{
    struct Case {
        FileState primary, backup;
        float master_volume; // of the settings loaded
        std::string_view notice; // "": no notice; "{p}" and "{b}" stand for the two paths
        bool keeps_invalid_copy;
    };
    Case const cases[] = {
        { FileState::absent, FileState::absent, 1.0f, "", false },
        { FileState::absent, FileState::valid, 0.75f, "", false },
        { FileState::absent, FileState::invalid, 1.0f,
            "decoding client settings {b}: invalid versioned settings document: 1:12: Expected comma", false },
        { FileState::valid, FileState::absent, 0.25f, "", false },
        { FileState::valid, FileState::valid, 0.25f, "", false },
        { FileState::valid, FileState::invalid, 0.25f, "", false },
        { FileState::invalid, FileState::absent, 1.0f,
            "decoding client settings {p}: invalid versioned settings document: 1:12: Expected comma"
            " (the unreadable settings file was kept as {p}.invalid)",
            true },
        { FileState::invalid, FileState::valid, 0.75f,
            "decoding client settings {p}: invalid versioned settings document: 1:12: Expected comma;"
            " the settings backup was used (the unreadable settings file was kept as {p}.invalid)",
            true },
        { FileState::invalid, FileState::invalid, 1.0f,
            "loading settings backup after primary failed: decoding client settings {p}: invalid versioned settings"
            " document: 1:12: Expected comma: decoding client settings {b}: invalid versioned settings"
            " document: 1:12: Expected comma (the unreadable settings file was kept as {p}.invalid)",
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "primary " << int(c.primary) << ", backup " << int(c.backup));
        TempFolder folder;
        fs::path const path = folder.path() / "settings.ron";
        fs::path const backup = path_with_suffix(path, ".bak");
        // An absent file is the case in which nothing is written.
        auto place = [](const fs::path& at, FileState state, std::string_view valid) {
            if (state == FileState::valid)
                write_file(at, valid);
            else if (state == FileState::invalid)
                write_file(at, INVALID_TEXT);
        };
        place(path, c.primary, VALID_PRIMARY);
        place(backup, c.backup, VALID_BACKUP);
        // Taken before the load, so that whatever the load adds or removes shows up in the
        // comparison at the end.
        std::set<std::string> const before = names_in(folder.path());

        LoadedSettings const loaded = load_client_settings(path);
        EXPECT_EQ(loaded.settings.audio.master_volume, c.master_volume);
        std::string expected(c.notice);
        // Fills the real paths into the expected notice. Each marker is three characters long,
        // which is the 3 passed to `replace`, and the inner loop runs until none is left because
        // `{p}` can occur more than once.
        for (auto [marker, value] : { std::pair { "{p}", path.string() }, std::pair { "{b}", backup.string() } }) {
            for (size_t at; (at = expected.find(marker)) != std::string::npos;)
                expected.replace(at, 3, value);
        }
        EXPECT_EQ(loaded.load_error.value_or(""), expected);

        // Loading changes nothing but the copy of a refused settings file.
        std::set<std::string> after = names_in(folder.path());
        EXPECT_FALSE(loaded.saves_held) << "whatever was refused has its copy";
        if (c.keeps_invalid_copy) {
            // Erasing the copy's name checks that it was there, and at the same time brings the
            // set back to what it should have been before the load.
            EXPECT_EQ(after.erase("settings.ron.invalid"), 1u);
            EXPECT_EQ(read_bytes(path_with_suffix(path, ".invalid")), INVALID_TEXT);
        }
        EXPECT_EQ(after, before);

        // load_settings_with_backup gives the bare outcome, without the copy's note.
        auto bare = load_settings_with_backup(path);
        // The bare load fails when a file exists but none can be used. With both absent it
        // succeeds and gives the defaults, because a first start is no error.
        bool const fails = (c.primary == FileState::invalid && c.backup != FileState::valid)
            || (c.primary == FileState::absent && c.backup == FileState::invalid);
        EXPECT_EQ(bare.has_value(), !fails);
        if (!fails) {
            EXPECT_EQ(bare->audio.master_volume, c.master_volume);
        }
    }
}

// A refused file of which no copy can be kept is the player's only copy: the
// session gets the defaults and must not save over it.
TEST(SettingsStorage, ARefusedFileThatCannotBeCopiedHoldsSaves)
{
    struct Case {
        std::string_view name;
        // Prepares a file that the load will refuse and that cannot be copied either.
        std::function<bool(const fs::path& path)> refuse; // false: cannot be set up here
    };
    std::vector<Case> const cases {
        { "not UTF-8, its copy's name taken by a folder",
            [](const fs::path& path) {
                // A lone byte E9 does not form a UTF-8 character, so the file is refused while it
                // is being read, before any decoding.
                write_file(path, "(version: 3, audio: (music_volume: 0.2, input_device: Some(\"\xe9\")))");
                // The copy's name is held by a folder with something in it, so no file can be put
                // there.
                fs::create_directories(path_with_suffix(path, ".invalid") / "inside");
                return true;
            } },
        { "not readable by the client",
            [](const fs::path& path) {
                write_file(path, VALID_PRIMARY);
                fs::permissions(path, fs::perms::none);
                return !std::ifstream(path).is_open(); // root reads it all the same
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fs::path const path = folder.path() / "settings.ron";
        // Skips the case where the setup has no effect, as for root, who can read the file
        // whatever its permissions say.
        if (!c.refuse(path))
            continue;
        // The test needs the bytes for a later comparison, but the file may be unreadable. It
        // opens the file to the owner for a moment, reads it, then restores the mode so that the
        // load meets the file as it was prepared.
        fs::perms const mode = fs::status(path).permissions();
        fs::permissions(path, fs::perms::owner_read);
        std::string const before = read_bytes(path);
        fs::permissions(path, mode);

        LoadedSettings const loaded = load_client_settings(path);
        // This flag is what keeps the next save from replacing the only copy of the player's
        // settings with defaults.
        EXPECT_TRUE(loaded.saves_held);
        EXPECT_EQ(loaded.settings, ClientSettings {});
        ASSERT_TRUE(loaded.load_error);
        // Both cases fail at reading, so the notice starts with that step. The parts checked after
        // it say why no copy was kept and what follows from that.
        EXPECT_TRUE(loaded.load_error->starts_with("reading client settings " + path.string())) << *loaded.load_error;
        EXPECT_NE(loaded.load_error->find(
                      "(could not keep a copy of the unreadable settings file as " + path.string() + ".invalid: "),
            std::string::npos)
            << *loaded.load_error;
        EXPECT_NE(loaded.load_error->find("; settings changes will not be saved over it)"), std::string::npos)
            << *loaded.load_error;
        // Made readable once more, now to prove that the load left the content alone.
        fs::permissions(path, fs::perms::owner_read);
        EXPECT_EQ(read_bytes(path), before);
    }
}

// The settings are loaded again at every world entry. The copy of a refused
// file is made once: a later load that finds the same bytes kept leaves the
// copy alone (a large file was copied whole each time), while a file refused
// with other bytes replaces the copy.
TEST(SettingsStorage, ARefusedFileIsCopiedOnceNotAtEveryLoad)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    fs::path const kept = path_with_suffix(path, ".invalid");
    write_file(path, INVALID_TEXT);
    // The first load makes the copy and gives the notice that the later loads have to repeat word
    // for word.
    std::string const notice = load_client_settings(path).load_error.value_or("");
    ASSERT_EQ(read_bytes(kept), INVALID_TEXT);
    // A time no copy made now can carry.
    auto const marked = fs::last_write_time(kept) - std::chrono::hours(48);
    fs::last_write_time(kept, marked);

    for (int load = 0; load < 3; ++load) {
        LoadedSettings const again = load_client_settings(path);
        EXPECT_EQ(again.load_error.value_or(""), notice) << "the notice still says where the copy is";
        // The bytes are already kept from the first load, so there is no reason to hold saves
        // back.
        EXPECT_FALSE(again.saves_held);
        EXPECT_EQ(fs::last_write_time(kept), marked) << "load " << load << " wrote the copy again";
    }
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string> { "settings.ron", "settings.ron.invalid" }));

    // The closing bracket is still missing, so the file is refused again, but its bytes now differ
    // from the copy.
    std::string const other = std::string(INVALID_TEXT) + " /* edited */";
    write_file(path, other);
    (void)load_client_settings(path);
    EXPECT_EQ(read_bytes(kept), other) << "a file refused with other bytes is kept in place of the old copy";
}

TEST(SettingsStorage, NotUtf8FallsBackToTheBackup)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    // The byte FF cannot occur in UTF-8. The file is tried alone first, which gives a read error,
    // and then with a valid backup, which is used in its place.
    write_file(path, "(version: 3, audio: (input_device: Some(\"\xff\")))");
    auto alone = load_settings_with_backup(path);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message(), "reading client settings " + path.string());
    write_file(path_with_suffix(path, ".bak"), VALID_BACKUP);
    auto loaded = load_settings_with_backup(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->audio.master_volume, 0.75f);
}

TEST(SettingsStorage, AHugeDeviceNameIsCutWhenReadAndSavedCut)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    // That is 921,600 letters, while the loaded name may keep 256.
    std::string const huge(900 * 1024, 'd');
    write_file(path, "(version: 3, audio: (input_device: Some(\"" + huge + "\")))");
    LoadedSettings const loaded = load_client_settings(path);
    EXPECT_EQ(loaded.load_error, std::nullopt);
    EXPECT_EQ(loaded.settings.audio.input_device, std::string(256, 'd'));
    ASSERT_TRUE(save_client_settings(path, loaded.settings));
    // The cut must reach the file as well. The default document has 416 bytes, and replacing
    // `None` with a quoted name of 256 letters in `Some` adds 260, so the result is about 676
    // bytes.
    EXPECT_LT(fs::file_size(path), 1024u);
}

// ---- save failures, one step at a time ----

enum class Step { none, create_directories, open, name_taken, write, short_write, interrupted_write, sync, rename,
    rename_again, remove_backup, move_to_backup };

// The system's files, with one chosen step made to fail.
class FailingFiles final : public SettingsFiles {
public:
    explicit FailingFiles(Step step)
        : m_step(step)
    {
    }
    std::error_code create_directories(const fs::path& folder) override
    {
        if (m_step == Step::create_directories)
            return std::make_error_code(std::errc::permission_denied);
        return real().create_directories(folder);
    }
    std::expected<int, std::error_code> create_new(const fs::path& path) override
    {
        // Recorded before any failure is decided, so a name that was refused is in the list too.
        m_temporaries.push_back(path);
        if (m_step == Step::open)
            return std::unexpected(std::make_error_code(std::errc::read_only_file_system));
        // Refuses the first name and lets the second through, which a save that retries with a new
        // name will get past.
        if (m_step == Step::name_taken && m_temporaries.size() == 1)
            return std::unexpected(std::make_error_code(std::errc::file_exists));
        return real().create_new(path);
    }
    // The temporary names the save asked for, in order.
    const std::vector<fs::path>& temporaries() const { return m_temporaries; }
    std::expected<size_t, std::error_code> write(int file, std::string_view bytes) override
    {
        ++m_writes;
        if (m_step == Step::write)
            return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
        // The first call takes ten bytes and each later call takes none while reporting no error.
        // A save has to treat zero bytes written as a failure, or it would try the rest for ever.
        if (m_step == Step::short_write)
            return m_writes == 1 ? real().write(file, bytes.substr(0, 10)) : std::expected<size_t, std::error_code>(0);
        // First an interruption, then a partial write of seven bytes, then normal writes. The save
        // must try again after the first and go on from byte seven after the second, and still end
        // with a complete file.
        if (m_step == Step::interrupted_write && m_writes <= 2)
            return m_writes == 1 ? std::unexpected(std::make_error_code(std::errc::interrupted))
                                 : real().write(file, bytes.substr(0, 7));
        return real().write(file, bytes);
    }
    std::error_code sync(int file) override
    {
        if (m_step == Step::sync)
            return std::make_error_code(std::errc::io_error);
        return real().sync(file);
    }
    // Passed on in every mode, so a save that fails halfway can still give its file descriptor
    // back.
    void close(int file) override { real().close(file); }
    std::error_code rename(const fs::path& from, const fs::path& to) override
    {
        ++m_renames;
        // Renames are told apart by their number. The first puts the temporary file straight into
        // place. If that fails and an old file exists, the second moves the old file to the backup
        // and the third installs the new one. `Step::rename` fails the first and so tests the
        // repair, `move_to_backup` fails the first two, and `rename_again` fails the first and
        // third, after which a fourth has to bring the old file back.
        bool const fails = (m_step == Step::rename && m_renames == 1)
            || ((m_step == Step::rename_again || m_step == Step::remove_backup) && (m_renames == 1 || m_renames == 3))
            || (m_step == Step::move_to_backup && m_renames <= 2);
        if (fails)
            return std::make_error_code(std::errc::permission_denied);
        return real().rename(from, to);
    }
    std::error_code remove(const fs::path& path) override
    {
        // Fails the first removal of a backup and nothing else. Removing the temporary file still
        // works, so the cleanup after the failure can be checked.
        if (m_step == Step::remove_backup && path.string().ends_with(".bak") && !m_backup_removal_failed) {
            m_backup_removal_failed = true;
            return std::make_error_code(std::errc::device_or_resource_busy);
        }
        return real().remove(path);
    }
    bool is_present(const fs::path& path) override { return real().is_present(path); }

private:
    static SettingsFiles& real() { return system_settings_files(); }
    Step m_step;
    std::vector<fs::path> m_temporaries;
    int m_writes = 0;
    int m_renames = 0;
    bool m_backup_removal_failed = false;
};

// Says nothing about `planet_tilt`, which therefore loads as its default of true. The new document
// sets it to false, and that tells the two apart later.
constexpr std::string_view OLD_DOCUMENT = "(version: 3, audio: (master_volume: 0.5))";

// Runs one save for each way of failing. After a failure the old document must be there byte for
// byte, no temporary file may remain, and the error must name both the step and the system's
// reason.
TEST(SettingsStorage, SaveFailureAtEachStep)
{
    struct Case {
        Step step;
        bool old_file;    // a settings file is there before the save
        bool old_backup;  // a stale backup is there before the save
        std::string_view message; // the outermost line; "{p}", "{t}", "{b}", "{d}" stand for the paths
        std::string_view root;    // the innermost line ("" for a successful save)
        std::set<std::string> files_after;
        bool new_document; // the settings file holds the new document afterwards
    };
    // An empty message stands for a save that succeeds, including those that met a problem and got
    // round it. `Step::rename` appears twice: without an old file there is nothing to repair and
    // the save fails, while with one the repair succeeds and also clears the stale backup.
    Case const cases[] = {
        { Step::none, true, false, "", "", { "settings.ron" }, true },
        { Step::interrupted_write, true, false, "", "", { "settings.ron" }, true },
        // A taken temporary name is never opened; the save takes another.
        { Step::name_taken, true, false, "", "", { "settings.ron" }, true },
        { Step::create_directories, false, false, "creating settings directory {d}",
            "Permission denied (os error 13)", {}, false },
        { Step::open, true, false, "opening temporary settings {t}", "Read-only file system (os error 30)",
            { "settings.ron" }, false },
        { Step::write, true, false, "writing temporary settings {t}", "No space left on device (os error 28)",
            { "settings.ron" }, false },
        { Step::short_write, true, false, "writing temporary settings {t}", "failed to write whole buffer",
            { "settings.ron" }, false },
        { Step::sync, true, false, "syncing temporary settings {t}", "Input/output error (os error 5)",
            { "settings.ron" }, false },
        { Step::rename, false, false, "installing client settings {p}", "Permission denied (os error 13)", {},
            false },
        // A direct replace that fails is repaired through the backup.
        { Step::rename, true, true, "", "", { "settings.ron" }, true },
        { Step::remove_backup, true, true, "removing stale settings backup {b}",
            "Device or resource busy (os error 16)", { "settings.ron", "settings.ron.bak" }, false },
        { Step::move_to_backup, true, false,
            "moving existing settings {p} to backup after replace failed: Permission denied (os error 13)",
            "Permission denied (os error 13)", { "settings.ron" }, false },
        { Step::rename_again, true, false, "replacing client settings {p}", "Permission denied (os error 13)",
            { "settings.ron" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << int(c.step) << ", message " << c.message);
        TempFolder folder;
        fs::path const dir = folder.path() / "config";
        fs::path const path = dir / "settings.ron";
        // In the case where creating the folder fails it must not exist beforehand, so that its
        // absence afterwards means something.
        if (c.step != Step::create_directories)
            fs::create_directories(dir);
        if (c.old_file)
            write_file(path, OLD_DOCUMENT);
        if (c.old_backup)
            write_file(path_with_suffix(path, ".bak"), "stale");

        ClientSettings settings;
        settings.planet_tilt = false;
        FailingFiles files(c.step);
        Result<void> saved = save_client_settings(path, settings, files);

        if (c.message.empty()) {
            ASSERT_TRUE(saved) << saved.error().one_line();
        } else {
            ASSERT_FALSE(saved);
            std::string expected(c.message);
            // The last name asked for is the one in use when the save failed. The list is empty
            // when the save stopped before opening a file.
            std::string const temporary = files.temporaries().empty() ? "" : files.temporaries().back().string();
            for (auto [marker, value] : { std::pair { "{p}", path.string() }, std::pair { "{t}", temporary },
                     std::pair { "{b}", path_with_suffix(path, ".bak").string() }, std::pair { "{d}", dir.string() } }) {
                for (size_t at; (at = expected.find(marker)) != std::string::npos;)
                    expected.replace(at, 3, value);
            }
            EXPECT_EQ(saved.error().message(), expected);
            EXPECT_EQ(saved.error().root_cause(), c.root);
            // Two entries: the step with its path, and the system's reason beneath it. This guards
            // against a layer being added or lost on the way up.
            EXPECT_EQ(saved.error().chain().size(), 2u);
        }
        for (const fs::path& temporary : files.temporaries())
            EXPECT_TRUE(is_unique_temporary(temporary, path)) << temporary;
        if (c.step == Step::name_taken) {
            // One name was refused and one was accepted. More than two would mean that the save
            // went on asking after it had a file.
            ASSERT_EQ(files.temporaries().size(), 2u);
            EXPECT_NE(files.temporaries()[0], files.temporaries()[1]);
        }
        // The folder is missing when its creation was made to fail, and listing a missing folder
        // would throw.
        std::set<std::string> const after = fs::exists(dir) ? names_in(dir) : std::set<std::string> {};
        EXPECT_EQ(after, c.files_after);
        if (c.files_after.contains("settings.ron")) {
            auto loaded = decode_settings_document(path);
            ASSERT_TRUE(loaded);
            // `planet_tilt` is false in the new document and true in the old one, so it must be
            // the opposite of `new_document`.
            EXPECT_EQ(loaded->planet_tilt, !c.new_document) << "the file holds the new document";
            if (!c.new_document) {
                EXPECT_EQ(read_bytes(path), OLD_DOCUMENT);
            }
        }
    }
}

TEST(SettingsStorage, EncodingFailureTouchesNoFile)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    write_file(path, OLD_DOCUMENT);
    ClientSettings settings;
    // A string that is not valid UTF-8 cannot be encoded. The text is built before any file is
    // opened, so the old file and the folder stay exactly as they were.
    settings.audio.output_device = std::string("bad \xff byte");
    auto saved = save_client_settings(path, settings);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "encoding client settings");
    EXPECT_EQ(names_in(folder.path()), std::set<std::string> { "settings.ron" });
    EXPECT_EQ(read_bytes(path), OLD_DOCUMENT);
}

// The state after a repair that stopped between its two renames: the old settings are in the
// backup and there is no settings file.
TEST(SettingsStorage, ABackupLeftByAnInterruptedRepairIsReadThenRemoved)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    write_file(path_with_suffix(path, ".bak"), VALID_BACKUP);
    LoadedSettings loaded = load_client_settings(path);
    EXPECT_EQ(loaded.settings.audio.master_volume, 0.75f);
    EXPECT_EQ(loaded.load_error, std::nullopt);
    // Loading does not tidy up. Until a save has succeeded the backup is the only copy of the
    // settings, so it must stay.
    EXPECT_TRUE(fs::exists(path_with_suffix(path, ".bak")));
    ASSERT_TRUE(save_client_settings(path, loaded.settings));
    EXPECT_EQ(names_in(folder.path()), std::set<std::string> { "settings.ron" });
}

// A leftover is removed only if its name fits, it is a plain file and it is old enough. Apart from
// the two that are removed, each case misses one of these conditions.
TEST(SettingsStorage, ASaveRemovesOnlyTemporaryFilesThatCrashedSavesLeft)
{
    TempFolder folder;
    fs::path const path = folder.path() / "settings.ron";
    // Sixteen lowercase hex digits, the length that a real name has. The cases below shorten it to
    // 15 and lengthen it to 17 to test both sides.
    std::string const tag = "0123456789abcdef";
    struct Case {
        std::string name;
        bool is_folder;
        std::chrono::minutes age;
        bool removed;
    };
    // The ages fix the limit only roughly: one minute must be spared, since that file may belong
    // to another client's running save, and two hours must be enough for removal.
    Case const cases[] = {
        { "settings.ron.tmp-" + tag, false, std::chrono::hours(2), true },
        // The one name older clients used for every save.
        { "settings.ron.tmp", false, std::chrono::hours(2), true },
        // A save running now.
        { "settings.ron.tmp-fedcba9876543210", false, std::chrono::minutes(1), false },
        { "settings.ron.tmp-" + tag.substr(1), false, std::chrono::hours(2), false },
        { "settings.ron.tmp-0123456789ABCDEF", false, std::chrono::hours(2), false },
        { "settings.ron.tmp-" + tag + "0", false, std::chrono::hours(2), false },
        { "other.ron.tmp-" + tag, false, std::chrono::hours(2), false },
        { "settings.ron.tmp-aaaaaaaaaaaaaaaa", true, std::chrono::hours(2), false },
        { "settings.ron.invalid", false, std::chrono::hours(2), false },
    };
    // Uses the file system's clock, because the ages are subtracted from it and stored as file
    // times.
    auto const now = fs::file_time_type::clock::now();
    for (const Case& c : cases) {
        fs::path const at = folder.path() / c.name;
        if (c.is_folder)
            fs::create_directory(at);
        else
            write_file(at, "(version: 3");
        // Set after the entry has been created, since writing the file would bring its time up to
        // date again.
        fs::last_write_time(at, now - c.age);
    }

    ASSERT_TRUE(save_client_settings(path, ClientSettings {}));

    std::set<std::string> const after = names_in(folder.path());
    for (const Case& c : cases)
        EXPECT_EQ(after.contains(c.name), !c.removed) << c.name;
    EXPECT_TRUE(after.contains("settings.ron"));
}

// ---- two clients of one user saving at once ----

// The body of a child process: saves `settings` `count` times and exits 0 when
// every save succeeded, else 1 with the error on stderr.
[[noreturn]] void save_repeatedly(const fs::path& path, const ClientSettings& settings, int count)
{
    // Runs in a forked child and must not return into the test. It leaves through `_exit`, which
    // skips the exit handlers and buffered output that the child inherited from the parent.
    for (int i = 0; i < count; ++i) {
        Result<void> saved = save_client_settings(path, settings);
        if (!saved) {
            std::fprintf(stderr, "save %d failed: %s\n", i, saved.error().one_line().c_str());
            ::_exit(1);
        }
    }
    ::_exit(0);
}

TEST(SettingsStorage, TwoProcessesSavingAtOnceNeverFailAndLeaveOneCompleteDocument)
{
    TempFolder folder;
    // The `config` folder does not exist yet, so the two children may both try to create it with
    // their first saves.
    fs::path const path = folder.path() / "config" / "settings.ron";
    ClientSettings first;
    first.audio.master_volume = 0.25f;
    first.audio.input_device = "first headset";
    ClientSettings second;
    second.planet_tilt = false;
    second.audio.output_device = "second speakers";
    // Both texts are encoded before the fork, so the parent knows exactly which two contents a
    // read may find.
    auto const first_text = encode_settings_document(first);
    auto const second_text = encode_settings_document(second);
    ASSERT_TRUE(first_text && second_text);

    constexpr int SAVES = 1000;
    std::vector<pid_t> running;
    // The two children save different documents, so a mixture of them could be recognised.
    for (const ClientSettings* settings : { &first, &second }) {
        pid_t const child = ::fork();
        ASSERT_NE(child, -1);
        // The child ends inside this call, so the loop and the checks below run in the parent
        // alone.
        if (child == 0)
            save_repeatedly(path, *settings, SAVES);
        running.push_back(child);
    }

    // Read the file for as long as the two save; once a save has put it in
    // place, every read must be one whole document or the other.
    int reads = 0;
    int bad_reads = 0;
    std::string first_bad;
    std::vector<int> statuses;
    while (!running.empty()) {
        std::string const text = read_bytes(path);
        // Empty reads are skipped until the first save has landed. After that an empty read counts
        // as a bad one, because a file that vanishes or is cut short for a moment is just what
        // must not happen.
        if (!text.empty() || reads > 0) {
            ++reads;
            // The counter goes up only when the text matches neither document, and the first such
            // text is kept for the failure message.
            if (text != *first_text && text != *second_text && bad_reads++ == 0)
                first_bad = text;
        }
        for (auto child = running.begin(); child != running.end();) {
            int status = 0;
            // `WNOHANG` makes the call return at once, with 0 while the child still runs, so the
            // parent goes on reading instead of waiting. A finished child is taken off the list,
            // and the loop ends when the list is empty.
            if (::waitpid(*child, &status, WNOHANG) == *child) {
                statuses.push_back(status);
                child = running.erase(child);
            } else {
                ++child;
            }
        }
    }

    for (int status : statuses) {
        // `WIFEXITED` comes first because the exit status has a meaning only for a child that
        // ended by itself and not by a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed; status " << status;
    }
    // Without a single counted read, the next check would pass while proving nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad_reads, 0) << "first bad read: " << first_bad;
    auto const loaded = load_settings_with_backup(path);
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    // Either child may have saved last, so both documents are acceptable, but it must be one of
    // them in full.
    EXPECT_TRUE(*loaded == first || *loaded == second);
    // After two thousand overlapping saves neither a temporary file nor a backup may be left over.
    EXPECT_EQ(names_in(path.parent_path()), std::set<std::string> { "settings.ron" });
}

} // namespace
} // namespace tervanix::client
