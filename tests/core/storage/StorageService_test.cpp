/*
 * Exercises the storage service in two halves: the folder kept for a meeting, and the preparation
 * of the whole tree at program start. The folder tests use a temporary root and a fixed time zone,
 * and follow a folder from creation through lookup by marker file and renaming to cleanup; the
 * naming rules are also checked as plain functions. The preparation tests work in the home
 * directory and break single steps to see what later ones leave untouched. The order they hold
 * fixed is folders first, secrets before the settings that refer to them, and no log lines if one
 * of those steps fails.
 */
#include "core/storage/StorageService.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/Regex.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/keychain/KeychainStoreError.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "support/ReadFailures.hpp"
#include "support/TempDir.hpp"

namespace corvane {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the named
// namespace and not in the unnamed one below. Without it a failed comparison would not show the
// paths in readable form.
void PrintTo(const MeetingPaths& paths, std::ostream* out) {
    *out << "{" << paths.folderURL << ", " << paths.tmpURL << ", " << paths.systemWavURL << ", "
         << paths.micWavURL << ", " << paths.jobLogURL << "}";
}

namespace {
namespace fs = std::filesystem;

// Dereferences without a check, so the text must be a valid time. A time ending in Z is UTC, one
// hour behind Berlin in December.
TimePoint at(const char* iso) {
    return *parseISO8601(iso);
}

// Returns the permission bits only. A path that cannot be examined gives 01000, which lies outside
// the 0777 mask and so can never equal an expected mode.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// Makes the parent folders first, so a test may name a file in a tree that does not exist yet.
void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    writeFileAtomically(path, text);
}

// The zone is fixed when the service is made, so it is set before the service exists.
struct BerlinTime {
    // Base classes are constructed before members, so a fixture that inherits from this struct has
    // TZ set before its storage member is made. As a member declared after storage it would come
    // too late.
    BerlinTime() { ::setenv("TZ", "Europe/Berlin", 1); }
};

// Meeting folders named in Berlin time, under a root of the test's own.
class MeetingFolderTest : public ::testing::Test, private BerlinTime {
  protected:
    // The day is the local date in Berlin, which can differ from the UTC date of the job's time.
    fs::path dayFolder(const char* day) const { return base / "corvane" / "meetings" / day; }
    // Builds a folder without going through the service, to stage states it would not create
    // itself. A nullopt marker leaves the marker file out altogether, which lookup treats
    // differently from a marker naming another job.
    fs::path makeFolder(const char* day, const std::string& name, std::optional<std::string> marker) const {
        const fs::path folder = dayFolder(day) / name;
        fs::create_directories(folder);
        if (marker) writeText(folder / ".corvane-job-id", *marker);
        return folder;
    }

    // Must stay above storage, which takes its path during construction. Destruction runs in
    // reverse, so the directory also outlives the service.
    test::TempDir base;
    StorageService storage{std::make_shared<AppSettingsStore>(base.path()),
                           std::make_shared<InMemorySecretStore>(), base.path()};
};

TEST_F(MeetingFolderTest, CreatesTheInProgressFolderWithItsMarkerAndPaths) {
    // 23:59:30 in Berlin (UTC+1 in December): still the old day.
    const auto paths = storage.createMeetingFolder("abc234defg", at("2026-12-14T22:59:30Z"));
    // The name is the local date, the local time to the minute, the job id and the unfinished
    // suffix. Seconds are dropped, which is why a second call within the same minute arrives at
    // the same folder.
    const fs::path folder = dayFolder("2026-12-14") / "2026-12-14_23-59_abc234defg_inprogress";
    EXPECT_EQ(paths,
              (MeetingPaths{folder, folder / "tmp", folder / "tmp" / "system.wav", folder / "tmp" / "mic.wav",
                            base / "corvane" / "logs" / "jobs" / "abc234defg.log"}));
    EXPECT_TRUE(fs::is_directory(paths.tmpURL));
    EXPECT_EQ(readFileIfExists(folder / ".corvane-job-id"), "abc234defg");
    EXPECT_EQ(modeOf(folder / ".corvane-job-id"), 0600u);
    EXPECT_EQ(modeOf(base / "corvane"), 0700u);
    // The audio and log paths are handed back before anything exists there; only the folders and
    // the marker are made at this point.
    EXPECT_FALSE(fs::exists(paths.systemWavURL));
    EXPECT_FALSE(fs::exists(base / "corvane" / "logs"));

    // Created again for the same minute: the folder is reused, not an error.
    EXPECT_EQ(storage.createMeetingFolder("abc234defg", at("2026-12-14T22:59:59Z")), paths);
    // A minute later it is the next day.
    EXPECT_EQ(storage.createMeetingFolder("zzz234defg", at("2026-12-14T23:00:00Z")).folderURL,
              dayFolder("2026-12-15") / "2026-12-15_00-00_zzz234defg_inprogress");
}

TEST_F(MeetingFolderTest, RefusesJobIdsThatAreNotOnePlainNameBeforeTouchingAnything) {
    for (const char* id : {"", ".", "..", "../escape", "a/b", "/abs", "has space", "tab\t", "line\n",
                           "\xD0\xB9", "a\\b", "x:y"}) {
        // Creation and lookup both have to check the id, since both build paths from it and a
        // value such as "../escape" would lead out of the day folder.
        EXPECT_THROW(storage.createMeetingFolder(id, at("2026-12-14T10:00:00Z")), UnsafeJobIDError) << id;
        EXPECT_THROW(storage.findMeetingPaths(id, at("2026-12-14T10:00:00Z")), UnsafeJobIDError) << id;
    }
    // The refused calls carried a valid time, so even the root folder would be here if the id were
    // checked after the first directory was made.
    EXPECT_FALSE(fs::exists(base / "corvane"));
    // "..." passes although "." and ".." do not: dots are ordinary characters in an id, and only
    // the two names with a meaning to the file system are refused.
    for (const char* id : {"abc234defg", "orphan-2026-12-14_10-00_x_inprogress", "A.b_c-9", "..."})
        EXPECT_NO_THROW(storage.createMeetingFolder(id, at("2026-12-14T10:00:00Z"))) << id;
}

TEST_F(MeetingFolderTest, FindsTheMarkedFolderUnfinishedFirstThenNamesDescending) {
    const auto createdAt = at("2026-12-14T09:15:20Z");                     // 10:15 in Berlin
    EXPECT_EQ(storage.findMeetingPaths("job1", createdAt), std::nullopt);  // no day folder

    makeFolder("2026-12-14", "2026-12-14_10-15_job1_Retro_30m", "job1");
    makeFolder("2026-12-14", "2026-12-14_10-15_job1_Retro_30m_2", "job1\n");
    // Unfinished and marked for job1, so this folder would win if the minute in the name were not
    // compared as well.
    makeFolder("2026-12-14", "2026-12-14_10-14_job1_inprogress", "job1");  // another minute
    EXPECT_EQ(
        storage.findMeetingPaths("job1", createdAt)->folderURL,
        dayFolder("2026-12-14") / "2026-12-14_10-15_job1_Retro_30m_2");  // greater name, marker with newline

    // Blanks around the id in the marker are ignored, as the newline was above. This folder now
    // comes before both finished ones.
    const fs::path open = makeFolder("2026-12-14", "2026-12-14_10-15_job1_inprogress", " job1 ");
    const auto found = storage.findMeetingPaths("job1", createdAt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folderURL, open);
    // The log path follows from the root and the job id, so it does not depend on which folder was
    // found.
    EXPECT_EQ(found->jobLogURL, base / "corvane" / "logs" / "jobs" / "job1.log");
}

TEST_F(MeetingFolderTest, FallsBackOnlyToUnmarkedFoldersNeverToAnotherJobs) {
    const auto createdAt = at("2026-12-14T09:15:00Z");
    // Right day and minute, but the marker names another job, which rules the folder out even as a
    // fallback.
    const fs::path other = makeFolder("2026-12-14", "2026-12-14_10-15_other_inprogress", "other");
    writeText(dayFolder("2026-12-14") / "2026-12-14_10-15_plain_file", "not a folder");
    makeFolder("2026-12-14", ".2026-12-14_10-15_hidden", std::nullopt);
    // The link leads to a real folder under a name that sorts above the others; following it would
    // hand out the other job's files.
    fs::create_directory_symlink(other, dayFolder("2026-12-14") / "2026-12-14_10-15_zz_link");
    // Only another job's folder, a file, a hidden folder and a link: nothing is handed out.
    EXPECT_EQ(storage.findMeetingPaths("job2", createdAt), std::nullopt);
    // Nor an unmarked folder whose name carries another job's id (or a longer one).
    for (const char* name : {"2026-12-14_10-15_zzz_inprogress", "2026-12-14_10-15_job22_inprogress",
                             "2026-12-14_10-15_xjob2_Sync_5m"})
        makeFolder("2026-12-14", name, std::nullopt);
    EXPECT_EQ(storage.findMeetingPaths("job2", createdAt), std::nullopt);

    // The id has to be a whole part of the name. job22 and xjob2 merely contain job2 and did not
    // match, while here it stands between underscores.
    const fs::path unmarked = makeFolder("2026-12-14", "2026-12-14_10-15_job2_Sync_5m", std::nullopt);
    makeFolder("2026-12-14", "2026-12-14_10-15_aaa_5m", std::nullopt);  // sorts lower
    EXPECT_EQ(storage.findMeetingPaths("job2", createdAt)->folderURL, unmarked);
    EXPECT_EQ(storage.findMeetingPaths("other", createdAt)->folderURL, other);
    // A folder found by its name alone still holds no marker, so this check tells the weaker match
    // from a proven one.
    EXPECT_FALSE(storage.holdsJobMarker(unmarked, "job2"));
    EXPECT_TRUE(storage.holdsJobMarker(other, "other"));
    EXPECT_FALSE(storage.holdsJobMarker(other, "job2"));
}

TEST(StorageServiceNames, MinuteCount) {
    // Started minutes count in full and the result is at least 1: 60 seconds give 1, 60.1 give 2,
    // 3600.5 give 61, and a negative duration still gives 1.
    const struct {
        double seconds;
        std::int64_t minutes;
    } cases[] = {{0, 1}, {59.9, 1}, {60, 1}, {60.1, 2}, {-30, 1}, {3600, 60}, {3600.5, 61}};
    for (const auto& c : cases) EXPECT_EQ(StorageService::minuteCount(c.seconds), c.minutes) << c.seconds;
    // A 64-bit count ends near 9.2e18, far below 1e300 / 60, and converting a double beyond that
    // range is undefined behaviour. The value has to be refused before the conversion.
    for (const double bad : {std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_THROW(StorageService::minuteCount(bad), InvalidDurationError) << bad;
}

TEST(StorageServiceNames, SanitizedTitles) {
    const std::string hundred(100, 'x');
    // Slashes, colons, control characters and whitespace turn into spaces, runs of them shrink to
    // one, and the ends are trimmed. "Q3: plan" has a colon and a space in a row, which leaves the
    // single space of "Q3 plan". A title with nothing left becomes "meeting".
    const struct {
        std::string title;
        std::string component;
    } cases[] = {
        {"Weekly sync", "Weekly sync"},
        {"  / : //\t ", "meeting"},
        {"Design/Review", "Design Review"},
        {"Q3: plan", "Q3 plan"},
        {"a \n\r\n  b", "a b"},
        {"tab\there\x07"
         "bell",
         "tab here bell"},
        {"line\xE2\x80\xA8sep", "line sep"},
        {"nbsp\xC2\xA0here", "nbsp here"},
        {"snake_case.v2-final", "snake_case.v2-final"},
        {"Планёрка 🚀", "Планёрка 🚀"},
        // Format characters that would show the name turned around, or hide part of it.
        {"Invoice \u202Efdp.exe", "Invoice fdp.exe"},
        {"a\u202Bb\u2066c\u2067d\u2068e\u2069f\u200Eg\u2060h", "a b c d e f g h"},
        {"\uFEFFBOM\u00AD", "BOM"},
        {"\u200D\u202E", "meeting"},
        // Joiners inside one character stay: an emoji sequence, a flag spelt with tags, a Persian
        // word with its non-joiner.
        {"Pair 👩\u200D💻", "Pair 👩\u200D💻"},
        {"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
         "🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
        {"می\u200Cخواهم", "می\u200Cخواهم"},
        {"x \u200Dy", "x y"},
        {hundred, std::string(80, 'x')},
        {std::string(79, 'x') + "   tail", std::string(79, 'x')},  // the cut leaves a space, trimmed
        {"", "meeting"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorageService::sanitizedFolderComponent(c.title), c.component) << c.title;

    // 80 user-perceived characters, not 80 bytes or code points.
    std::string emoji;
    // Ninety characters of 11 bytes go in and 80 remain, about 880 bytes. This step therefore does
    // not enforce the 255-byte limit of a file name; building the final name does.
    for (int i = 0; i < 90; ++i) emoji += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    EXPECT_EQ(Unicode::graphemeCount(StorageService::sanitizedFolderComponent(emoji)), 80u);
}

TEST(StorageServiceNames, FinalNames) {
    // The unfinished suffix is replaced by the title, if there is one, and the minutes. A name
    // without that suffix is kept as it is when no title is given; with a title, both parts are
    // appended to the whole name, so "_30m" can occur twice.
    const struct {
        const char* current;
        double duration;
        std::optional<std::string> title;
        const char* expected;
    } cases[] = {
        {"2026-12-14_10-15_abc_inprogress", 1800, "Retro", "2026-12-14_10-15_abc_Retro_30m"},
        {"2026-12-14_10-15_abc_inprogress", 0, std::nullopt, "2026-12-14_10-15_abc_1m"},
        {"2026-12-14_10-15_abc_inprogress", 61, "", "2026-12-14_10-15_abc_2m"},
        {"2026-12-14_10-15_abc_30m", 1800, std::nullopt, "2026-12-14_10-15_abc_30m"},
        {"2026-12-14_10-15_abc_30m", 1800, "Retro: part 2", "2026-12-14_10-15_abc_30m_Retro part 2_30m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorageService::finalizedMeetingFolderName(c.current, c.duration, c.title), c.expected)
            << c.current;
}

TEST(StorageServiceNames, LongTitlesInWideScriptsStayWithinTheNameLimit) {
    std::string cyrillic, emoji;
    for (int i = 0; i < 80; ++i) {
        cyrillic += "\xD0\xAF";                                   // 2 bytes
        emoji += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // 11 bytes, one character
    }
    const std::string current = "2026-12-14_10-15_abc234defg_inprogress";
    const std::string base = "2026-12-14_10-15_abc234defg_";
    // The mixed title is first cut to 80 characters, which leaves just its Cyrillic letters.
    for (const auto& title : {cyrillic, emoji, cyrillic + " " + emoji}) {
        // The fixed parts take 28 bytes in front and 4 for "_90m", leaving 223 for the title, or
        // 220 with 3 reserved. At most twenty of the 11-byte characters fit either way. The
        // reserved bytes are not added to the name, only kept free for a later suffix.
        for (const std::size_t reserved : {0u, 3u}) {
            const auto name = StorageService::finalizedMeetingFolderName(current, 5400, title, reserved);
            EXPECT_LE(name.size() + reserved, 255u);
            ASSERT_TRUE(name.starts_with(base) && name.ends_with("_90m")) << name;
            // The 4 is the length of "_90m", so what remains is exactly the title part.
            const std::string part = name.substr(base.size(), name.size() - base.size() - 4);
            EXPECT_FALSE(part.empty());
            // Cut at a grapheme boundary: the part is a whole-cluster prefix of the cleaned title.
            const auto cleaned = StorageService::sanitizedFolderComponent(title);
            EXPECT_EQ(Unicode::prefixGraphemes(cleaned, Unicode::graphemeCount(part)), part);
        }
    }
    // 80 Cyrillic letters are 160 bytes: they fit and are left whole.
    EXPECT_EQ(StorageService::finalizedMeetingFolderName(current, 60, cyrillic), base + cyrillic + "_1m");
}

TEST_F(MeetingFolderTest, RenamesToTheFinalNameTakingTheFirstFreeSuffix) {
    const auto paths = storage.createMeetingFolder("abc234defg", at("2026-12-14T09:15:00Z"));
    // The rename call takes no title; it reads this file from the folder and cleans the text, here
    // to "Weekly sync". The 2700 seconds passed below become "_45m".
    writeText(paths.folderURL / ".corvane-title", "  Weekly / sync \n");
    const fs::path day = dayFolder("2026-12-14");
    // Occupies the wanted name and its first alternative, so the numbering, which starts at 2, has
    // to go on to 3.
    fs::create_directory(day / "2026-12-14_10-15_abc234defg_Weekly sync_45m");
    fs::create_directory(day / "2026-12-14_10-15_abc234defg_Weekly sync_45m_2");

    const fs::path moved = storage.renameMeetingFolder(paths.folderURL, 2700);
    EXPECT_EQ(moved, day / "2026-12-14_10-15_abc234defg_Weekly sync_45m_3");
    // The marker travels with the folder, so the job can still be found after the rename.
    EXPECT_EQ(readFileIfExists(moved / ".corvane-job-id"), "abc234defg");
    EXPECT_FALSE(fs::exists(paths.folderURL));
    // A POSIX rename silently replaces an empty directory, so an empty one is the case where a
    // missing check would do damage.
    EXPECT_TRUE(fs::is_empty(day / "2026-12-14_10-15_abc234defg_Weekly sync_45m"));  // never replaced

    // Already final and no title: nothing moves.
    const fs::path done = makeFolder("2026-12-14", "2026-12-14_10-15_xyz_12m", "xyz");
    // 100 seconds would count as 2 minutes, yet "_12m" stands, because the name has no unfinished
    // suffix and there is no title file. The same path comes back.
    EXPECT_EQ(storage.renameMeetingFolder(done, 100), done);
    EXPECT_TRUE(fs::exists(done));
}

TEST_F(MeetingFolderTest, CollisionSuffixesAlsoStayWithinTheNameLimit) {
    const auto paths = storage.createMeetingFolder("abc234defg", at("2026-12-14T09:15:00Z"));
    std::string title;
    for (int i = 0; i < 80; ++i) title += "\xF0\x9F\x98\x80";  // 320 bytes
    writeText(paths.folderURL / ".corvane-title", title);
    // 28 bytes in front and 3 for "_1m" leave 224 for the title, exactly 56 characters of 4 bytes,
    // which brings the name to 255.
    const std::string first =
        StorageService::finalizedMeetingFolderName(paths.folderURL.filename().string(), 60, title);
    ASSERT_EQ(first.size(), 255u);  // so "_2" only fits if the title part gives way
    fs::create_directory(dayFolder("2026-12-14") / first);
    // With "_2" added, 222 bytes are left for the title, so at most 55 whole characters fit. The
    // title must be shortened again for the suffix instead of the finished name being cut at its
    // end.
    const fs::path moved = storage.renameMeetingFolder(paths.folderURL, 60);
    EXPECT_TRUE(moved.filename().string().ends_with("_1m_2")) << moved;
    EXPECT_LE(moved.filename().string().size(), 255u);
    EXPECT_TRUE(fs::exists(moved));
}

TEST_F(MeetingFolderTest, CleanupRemovesOnlyTheTemporaryArtifacts) {
    const auto paths = storage.createMeetingFolder("abc234defg", at("2026-12-14T09:15:00Z"));
    // The recording lies inside tmp, so removing that folder has to be recursive.
    writeText(paths.micWavURL, "RIFF");
    for (const char* kept : {"transcript.txt", "summary.md", "bundle.zip", ".corvane-title"})
        writeText(paths.folderURL / kept, "keep");
    writeText(paths.folderURL / "transcript_merged.json", "[]");
    writeText(paths.folderURL / "system_audio.mp3", "ID3");

    storage.cleanupTemporaryArtifacts(paths);  // "microphone_audio.mp3" never existed
    for (const char* gone : {"tmp", "transcript_merged.json", "system_audio.mp3"})
        EXPECT_FALSE(fs::exists(paths.folderURL / gone)) << gone;
    for (const char* kept :
         {"transcript.txt", "summary.md", "bundle.zip", ".corvane-title", ".corvane-job-id"})
        EXPECT_TRUE(fs::exists(paths.folderURL / kept)) << kept;
    // A second run finds all the artifacts gone already, and that must not count as an error.
    EXPECT_NO_THROW(storage.cleanupTemporaryArtifacts(paths));
}

// Preparation in the private HOME of this test program, with the real settings file, a
// secret store in memory, and a logger writing outside the tree.
class PrepareStorageTest : public ::testing::Test {
  protected:
    // Deletes the corvane folder in HOME before and after each test, so the program must never run
    // with a real user's HOME. This body runs after the members are made, so constructing them
    // must not rely on a clean tree.
    PrepareStorageTest() { fs::remove_all(home / "corvane"); }
    ~PrepareStorageTest() override { fs::remove_all(home / "corvane"); }

    // A missing log file reads as empty text, so an empty result means that nothing was logged,
    // whether or not the file exists.
    std::string logText() const { return readFileIfExists(logs / "app.log").value_or(""); }
    // Keeps the order of its arguments, so a comparison with the log also checks the order in
    // which the folders were reported.
    static std::string createdLines(std::initializer_list<std::string> shown) {
        std::string lines;
        for (const auto& path : shown) lines += "[INFO] [Storage] Created directory " + path + "\n";
        return lines;
    }
    // The log without its time stamps.
    std::string logBodies() const {
        // Drops the text up to the first space of a line. The loop relies on each line, the last
        // one included, ending in a newline.
        std::string bodies;
        const std::string text = logText();
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find('\n', start);
            const auto line = text.substr(start, end - start + 1);
            bodies += line.substr(line.find(' ') + 1);
            start = end + 1;
        }
        return bodies;
    }
    fs::path settingsFile() const { return home / "corvane" / "config" / "settings.json"; }
    AppSettings savedSettings() const { return settingsStore->loadSynchronously(); }
    // A settings file as an older build or a hand edit left it, next to its marker.
    void writeSettingsFile(const AppSettings& settings) const {
        const nlohmann::json j = settings;  // keeps clear-text fields, unlike the store's save
        writeText(settingsFile(), j.dump(2));
        writeText(settingsFile().parent_path() / "settings.grouped-v1", "grouped-v1\n");
    }
    // A file replaced by renaming a new one into place gets another inode, so an unchanged number
    // shows that no such replacement happened, even when the content would be identical. A missing
    // file gives 0.
    std::uintmax_t inodeOf(const fs::path& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // HOME must be set, since a path cannot be built from a null pointer.
    fs::path home = std::getenv("HOME");
    // Declared before the logger, which needs the path. Keeping the log elsewhere stops the logger
    // from creating corvane/logs itself, which would change the list of created folders.
    test::TempDir logs;
    LoggingService logger{logs.path()};
    std::shared_ptr<AppSettingsStore> settingsStore = std::make_shared<AppSettingsStore>();
    // Held by its concrete type, so tests can read the contents and make saves fail, while the
    // service shares the same object.
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    StorageService storage{settingsStore, secrets};
};

TEST_F(PrepareStorageTest, FirstStartCreatesTheTreeAndTheLocalAPIKeyThenLogs) {
    storage.prepareStorage(logger);
    // Parents come before their children, and paths under HOME are shown with a tilde.
    EXPECT_EQ(logBodies(), createdLines({"~/corvane", "~/corvane/config", "~/corvane/state", "~/corvane/logs",
                                         "~/corvane/logs/jobs", "~/corvane/meetings"}));
    EXPECT_EQ(modeOf(home / "corvane"), 0700u);
    for (const char* dir : {"config", "state", "logs/jobs", "meetings"})
        EXPECT_TRUE(fs::is_directory(home / "corvane" / dir)) << dir;

    // The settings hold just a reference in UUID form. The key itself, 64 lower-case hex digits,
    // is found in the secret store under that reference.
    const auto reference = localHTTPAPISettings(savedSettings().automation).apiKeyKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_TRUE(Regex("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").matches(*reference))
        << *reference;
    const auto key = secrets->load(*reference);
    ASSERT_TRUE(key);
    EXPECT_TRUE(Regex("^[0-9a-f]{64}$").matches(*key));
    EXPECT_EQ(secrets->contents().size(), 1u);
    EXPECT_EQ(modeOf(settingsFile()), 0600u);
}

TEST_F(PrepareStorageTest, SecondStartCreatesNothingLogsNothingAndWritesNothing) {
    storage.prepareStorage(logger);
    const auto before = secrets->contents();
    const auto settingsBefore = savedSettings();
    const auto inodeBefore = inodeOf(settingsFile());
    fs::remove(logs / "app.log");
    // A second start that tried to save a new key would now throw, as the failure test further
    // down shows.
    secrets->failSavesWith(-1);  // the secret store must not be needed

    // A new service object stands for a new program start, so nothing remembered by the first one
    // can explain the result.
    StorageService(settingsStore, secrets).prepareStorage(logger);
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(secrets->contents(), before);
    EXPECT_EQ(savedSettings(), settingsBefore);
    EXPECT_EQ(inodeOf(settingsFile()), inodeBefore);  // nothing to change: not written again

    // A file that says the same in another form is written in the store's own.
    writeText(settingsFile(), nlohmann::json::parse(*readFileIfExists(settingsFile())).dump());
    // The file was rewritten without indentation just before. Its meaning is unchanged, but the
    // text differs from the store's encoding, and that alone must cause a write.
    StorageService(settingsStore, secrets).prepareStorage(logger);
    EXPECT_EQ(*readFileIfExists(settingsFile()), AppSettingsStore::encode(settingsBefore));
}

TEST_F(PrepareStorageTest, LogsOnlyTheFoldersItCreated) {
    // As at a real first start: the lock made the root and the logger its folder.
    fs::create_directories(home / "corvane" / "logs");
    storage.prepareStorage(logger);
    EXPECT_EQ(logBodies(), createdLines({"~/corvane/config", "~/corvane/state", "~/corvane/logs/jobs",
                                         "~/corvane/meetings"}));
}

TEST_F(PrepareStorageTest, AnOverrideOutsideHomeLogsFullPaths) {
    test::TempDir elsewhere;
    StorageService(settingsStore, secrets, elsewhere.path()).prepareStorage(logger);
    const std::string root = (elsewhere / "corvane").string();
    EXPECT_EQ(logBodies(), createdLines({root, root + "/config", root + "/state", root + "/logs",
                                         root + "/logs/jobs", root + "/meetings"}));
    // The settings store still points at HOME, so the corvane folder there may well exist;
    // meetings is what the service would have made in the wrong place.
    EXPECT_FALSE(fs::exists(home / "corvane" / "meetings"));
}

TEST_F(PrepareStorageTest, AnEmptyReferenceGetsANewKeyAMissingItemIsLeftAlone) {
    AppSettings settings = AppSettings::defaultSettings();
    // This is a separate value, so edits to it take effect only once it is set back into the
    // automation settings.
    auto localAPI = localHTTPAPISettings(settings.automation);
    localAPI.apiKeyKeychainRef = "";
    setLocalHTTPAPISettings(settings.automation, localAPI);
    writeSettingsFile(settings);
    storage.prepareStorage(logger);
    const auto made = localHTTPAPISettings(savedSettings().automation).apiKeyKeychainRef;
    ASSERT_TRUE(made && !made->empty());
    EXPECT_TRUE(secrets->load(*made));

    // A reference that is present is trusted even when its item cannot be found: it stays in the
    // settings and no new key is stored under it.
    localAPI.apiKeyKeychainRef = "ref-without-an-item";
    setLocalHTTPAPISettings(settings.automation, localAPI);
    writeSettingsFile(settings);
    StorageService(settingsStore, secrets).prepareStorage(logger);
    EXPECT_EQ(localHTTPAPISettings(savedSettings().automation).apiKeyKeychainRef, "ref-without-an-item");
    EXPECT_EQ(secrets->load("ref-without-an-item"), std::nullopt);
}

TEST_F(PrepareStorageTest, MovesClearTextSecretsIntoTheStoreBeforeWritingTheSettings) {
    AppSettings settings = AppSettings::defaultSettings();
    auto localAPI = localHTTPAPISettings(settings.automation);
    localAPI.apiKey = "the-users-own-key";
    setLocalHTTPAPISettings(settings.automation, localAPI);
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.password = "caldav-password";
    setCalDAVSettings(settings.automation, calDAV);
    writeSettingsFile(settings);

    storage.prepareStorage(logger);
    const auto saved = savedSettings();
    const auto savedAPI = localHTTPAPISettings(saved.automation);
    ASSERT_TRUE(savedAPI.apiKeyKeychainRef);
    // The user's key is kept as the local API key; no second key is made.
    EXPECT_EQ(secrets->load(*savedAPI.apiKeyKeychainRef), "the-users-own-key");
    // A missing reference falls back to an empty name, so the comparison fails with a message
    // instead of reading an empty optional.
    EXPECT_EQ(secrets->load(calDAVSettings(saved.automation).passwordKeychainRef.value_or("")),
              "caldav-password");
    // One entry is the user's key and the other the calendar password; a third would mean a local
    // key had been generated as well.
    EXPECT_EQ(secrets->contents().size(), 2u);
    const std::string file = readFileIfExists(settingsFile()).value();
    EXPECT_EQ(file.find("the-users-own-key"), std::string::npos);
    EXPECT_EQ(file.find("caldav-password"), std::string::npos);
}

TEST_F(PrepareStorageTest, ASecretStoreFailureLeavesTheSettingsFileAsItWasAndLogsNothing) {
    AppSettings withSecret = AppSettings::defaultSettings();
    auto localAPI = localHTTPAPISettings(withSecret.automation);
    localAPI.apiKey = "only-copy-of-the-key";
    setLocalHTTPAPISettings(withSecret.automation, localAPI);

    // Both rounds need a save in the secret store: without clear text a new key must be made, and
    // with it the existing key must be moved. In the second round the settings file holds the only
    // copy, so writing it first would lose the key.
    for (const bool clearText : {false, true}) {
        fs::remove_all(home / "corvane");
        fs::remove(logs / "app.log");
        writeSettingsFile(clearText ? withSecret : AppSettings::defaultSettings());
        // Taken as raw text, so even a rewrite with the same meaning but another layout would be
        // noticed.
        const auto before = readFileIfExists(settingsFile());
        secrets->failSavesWith(-25293);
        EXPECT_THROW(storage.prepareStorage(logger), KeychainStoreError) << clearText;
        EXPECT_EQ(readFileIfExists(settingsFile()), before) << clearText;
        // The folder step comes first and may have created directories, but its lines are not
        // logged when a later step fails.
        EXPECT_EQ(logText(), "") << clearText;
    }
}

// Settings that could not be read are not replaced by the defaults the start would write.
TEST_F(PrepareStorageTest, SettingsThatCannotBeReadStopItBeforeAnythingIsSaved) {
    storage.prepareStorage(logger);
    // The returned value is kept in a variable so that it lives through the call and the check
    // below.
    const auto failing = test::makeReadsFail(test::ReadFailure::ioError, settingsFile());
    EXPECT_THROW(storage.prepareStorage(logger), SettingsReadError);
    // The path is still the link that makes reading fail; a save that renames a new file into
    // place would have replaced it.
    EXPECT_TRUE(fs::is_symlink(settingsFile()));
}

TEST_F(PrepareStorageTest, AFolderFailureStopsBeforeTheSettingsAndTheLog) {
    fs::create_directories(home / "corvane");
    writeText(home / "corvane" / "logs", "a file where a folder belongs");
    // A file at "logs" is not an error itself; the folder below it cannot be made.
    EXPECT_THROW(storage.prepareStorage(logger), fs::filesystem_error);
    // Folders made before the failure stay; state comes ahead of logs/jobs in the order, and
    // nothing is rolled back.
    EXPECT_TRUE(fs::is_directory(home / "corvane" / "state"));
    EXPECT_FALSE(fs::exists(settingsFile()));
    // No key was stored either, so the failed start leaves no secret behind without settings that
    // refer to it.
    EXPECT_TRUE(secrets->contents().empty());
    EXPECT_EQ(logText(), "");
}

}  // namespace
}  // namespace corvane
