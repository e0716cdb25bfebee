#include "core/settings/AppSettingsStore.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/SetAsideFiles.hpp"
#include "core/logging/LoggingService.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/ProcessTestTools.hpp"
#include "support/ReadFailures.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;
using std::chrono::sys_days;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fixtureText(const std::string& relative) {
    return readText(::corvane::test::testDataDirectory() / "core" / "settings" / relative);
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// 2025-03-02 14:05:09 UTC.
const auto kStampTime = sys_days{std::chrono::year{2025} / 3 / 2} + std::chrono::hours{14} +
                        std::chrono::minutes{5} + std::chrono::seconds{9};

class SettingsStoreTest : public ::testing::Test {
  protected:
    test::TempDir root{"settings-root"};
    test::TempDir logs{"settings-logs"};
    LoggingService logger{logs.path()};
    AppSettingsStore store{root.path(), SettingsResetService([] { return kStampTime; })};
    fs::path config = root.path() / "corvane" / "config";

    void writeSettings(const std::string& contents, bool withMarker) {
        fs::create_directories(config);
        std::ofstream(config / "settings.json", std::ios::binary) << contents;
        if (withMarker) std::ofstream(config / "settings.grouped-v1");
    }
    std::string logText() const {
        const auto path = logs.path() / "app.log";
        return fs::exists(path) ? readText(path) : std::string();
    }
};

TEST_F(SettingsStoreTest, NoFileGivesTheDefaultsAndWritesNothing) {
    EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());
    EXPECT_FALSE(fs::exists(root.path() / "corvane"));
    EXPECT_EQ(logText(), "");
}

TEST_F(SettingsStoreTest, DefaultsAreWrittenSortedPrivateAndAsTheFixtureFile) {
    store.save(AppSettings::defaultSettings());
    const auto text = readText(store.settingsFileURL());
    auto written = json::parse(text);
    EXPECT_EQ(text, written.dump(2) + "\n") << "pretty-printed with keys sorted at every depth";

    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::function<void(json&)> maskIds = [&](json& j) {
        if (j.is_object()) {
            for (auto& [key, value] : j.items()) {
                if (key == "id" && value.is_string()) {
                    EXPECT_TRUE(std::regex_match(value.get<std::string>(), uuid)) << value;
                    value = "<uuid>";
                } else {
                    maskIds(value);
                }
            }
        } else if (j.is_array()) {
            for (auto& element : j) maskIds(element);
        }
    };
    maskIds(written);
    EXPECT_EQ(written, json::parse(fixtureText("default-settings.json")));

    EXPECT_EQ(readText(store.groupedMarkerURL()), "grouped-v1\n");
    EXPECT_EQ(modeOf(store.settingsFileURL()), 0600u);
    EXPECT_EQ(modeOf(store.groupedMarkerURL()), 0600u);
    // A save before the storage preparation makes the storage root itself: it stays private.
    EXPECT_EQ(modeOf(root.path() / "corvane"), 0700u);
    EXPECT_EQ(modeOf(config), 0700u);
}

TEST_F(SettingsStoreTest, DefaultsRoundTripThroughTheFileIdsIncluded) {
    store.save(AppSettings::defaultSettings());
    EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());
    EXPECT_EQ(store.loadSynchronously(), AppSettings::defaultSettings());
    EXPECT_EQ(logText(), "");
    // A file written by save carries its marker and is never reset.
    EXPECT_EQ(folderNames(config), (std::vector<std::string>{"settings.grouped-v1", "settings.json"}));
}

TEST_F(SettingsStoreTest, ChangedSettingsRoundTrip) {
    AppSettings settings;
    settings.application.locale = "ru";
    settings.summary.providers.push_back(ollamaProviderConfiguration());
    auto observer = windowObserverSettings(settings.automation);
    observer.enabled = true;
    setWindowObserverSettings(settings.automation, observer);
    store.save(settings);
    EXPECT_EQ(store.load(logger), settings);
    // A store with its own root never touches the home folder.
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "corvane"));
}

TEST_F(SettingsStoreTest, AFlatFileWithoutMarkerIsSetAsideReplacedByTheDefaultsAndReported) {
    setSetAsideFileHandler([](const SetAsideFile&) {});  // what earlier tests set aside
    std::vector<SetAsideFile> heard;
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file); });
    const std::string flat = R"({"storageRoot": "~/old", "apiKey": "flat"})";
    writeSettings(flat, false);
    EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());

    const auto backup = config / "settings.legacy-20250302-140509.json";
    EXPECT_EQ(readText(backup), flat);
    EXPECT_EQ(modeOf(backup), 0600u);
    EXPECT_EQ(readText(store.settingsFileURL()), AppSettingsStore::encode(AppSettings::defaultSettings()));
    EXPECT_EQ(readText(store.groupedMarkerURL()), "grouped-v1\n");
    EXPECT_NE(logText().find("[WARN] [Settings] Settings file of an older form set aside as " +
                             backup.string() + ". Using defaults.\n"),
              std::string::npos)
        << logText();
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].kind, SetAsideFileKind::legacySettings);
    EXPECT_EQ(heard[0].copy, backup);

    // Within the same second, another flat file put in place with the marker deleted by hand.
    for (const auto* name :
         {"settings.legacy-20250302-140509-2.json", "settings.legacy-20250302-140509-3.json"}) {
        fs::remove(store.groupedMarkerURL());
        writeSettings(flat, false);
        EXPECT_EQ(store.loadSynchronously(), AppSettings::defaultSettings());
        EXPECT_TRUE(fs::exists(config / name)) << name;
    }
    EXPECT_EQ(readText(backup), flat);
    EXPECT_EQ(heard.size(), 3U) << "every file set aside is told";
    setSetAsideFileHandler(nullptr);
}

// A home that has saved settings before holds the marker; a flat file copied into it later is
// still the user's old configuration, not an empty grouped one: set aside, logged and told.
TEST_F(SettingsStoreTest, AFlatFileCopiedIntoAHomeWithItsMarkerIsSetAsideToo) {
    setSetAsideFileHandler([](const SetAsideFile&) {});
    std::vector<SetAsideFile> heard;
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file); });
    AppSettings saved;
    saved.application.locale = "ru";
    store.save(saved);
    EXPECT_EQ(store.load(logger), saved);
    const std::string flat = R"({"storageRoot": "~/old", "summaryEnabled": true})";
    writeSettings(flat, true);
    EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());
    setSetAsideFileHandler(nullptr);
    const auto backup = config / "settings.legacy-20250302-140509.json";
    EXPECT_EQ(readText(backup), flat);
    EXPECT_NE(logText().find("Settings file of an older form set aside as " + backup.string()),
              std::string::npos)
        << logText();
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].kind, SetAsideFileKind::legacySettings);
}

// Two readers meeting on one flat (or unreadable) file: neither fails, the file is set aside
// once, and both get the defaults.
TEST_F(SettingsStoreTest, TwoLoadsOfAFileToSetAsideAtOnceBothSucceedAndKeepOneCopy) {
    setSetAsideFileHandler([](const SetAsideFile&) {});
    AppSettingsStore other{root.path(), SettingsResetService([] { return kStampTime; })};
    for (const bool flatFile : {true, false}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(std::string(flatFile ? "flat " : "unreadable ") + std::to_string(round));
            fs::remove_all(config);
            const std::string contents = flatFile ? R"({"apiKey": "flat"})" : "{not json";
            writeSettings(contents, round % 2 == 0);
            std::atomic<int> ready = 0;
            std::vector<std::string> failures(2);
            std::vector<AppSettings> loaded(2);
            const auto read = [&](AppSettingsStore& reader, std::size_t slot) {
                ++ready;
                while (ready < 2) {
                }
                try {
                    loaded[slot] = flatFile ? reader.loadSynchronously() : reader.load(logger);
                } catch (const std::exception& error) {
                    failures[slot] = error.what();
                }
            };
            std::thread first(read, std::ref(store), 0);
            std::thread second(read, std::ref(other), 1);
            first.join();
            second.join();
            EXPECT_EQ(failures, (std::vector<std::string>{"", ""}));
            EXPECT_EQ(loaded[0], AppSettings::defaultSettings());
            EXPECT_EQ(loaded[1], AppSettings::defaultSettings());
            std::vector<std::string> copies;
            for (const auto& name : folderNames(config))
                if (name.starts_with(flatFile ? "settings.legacy-" : "settings.invalid-"))
                    copies.push_back(name);
            ASSERT_EQ(copies.size(), 1U);
            EXPECT_EQ(readText(config / copies[0]), contents);
        }
    }
    EXPECT_EQ(logText().find("Failed to set aside"), std::string::npos) << logText();
    setSetAsideFileHandler(nullptr);
}

// Readers in other processes (two launches at once) take turns with this one too: a reader that
// found the flat file must not set aside the defaults another put in its place as a second copy.
TEST_F(SettingsStoreTest, ReadersInTwoProcessesTakeTurnsAndSetAFlatFileAsideOnce) {
    setSetAsideFileHandler([](const SetAsideFile&) {});
    const std::string flat = R"({"apiKey": "flat"})";
    const auto legacyCopies = [&] {
        std::vector<std::string> copies;
        for (const auto& name : folderNames(config))
            if (name.starts_with("settings.legacy-")) copies.push_back(name);
        return copies;
    };
    // Each child waits on the gate until the parent closes its end, then reads once. It drops
    // what it inherited of the gate's end and of a lock the parent holds.
    const auto readInChild = [&](const int gate[2], int inherited = -1) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        ::close(gate[1]);
        if (inherited >= 0) ::close(inherited);
        char byte;
        while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        try {
            store.loadSynchronously();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    };
    const auto exitStatus = [](pid_t child) {
        int status = -1;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // While another process holds the turn, a reader here waits and leaves the file alone.
    writeSettings(flat, false);
    const int held = ::open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t waiting = readInChild(gate, held);
    ::close(gate[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(readText(config / "settings.json"), flat) << "the reader did not wait for its turn";
    ::close(held);
    EXPECT_EQ(exitStatus(waiting), 0);
    ::close(gate[0]);
    EXPECT_EQ(legacyCopies().size(), 1U);

    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(config);
        writeSettings(flat, round % 2 == 0);
        ASSERT_EQ(::pipe(gate), 0);
        const pid_t first = readInChild(gate);
        const pid_t second = readInChild(gate);
        ::close(gate[1]);
        EXPECT_EQ(exitStatus(first), 0);
        EXPECT_EQ(exitStatus(second), 0);
        ::close(gate[0]);
        const auto copies = legacyCopies();
        ASSERT_EQ(copies.size(), 1U);
        EXPECT_EQ(readText(config / copies[0]), flat);
        EXPECT_EQ(readText(store.settingsFileURL()),
                  AppSettingsStore::encode(AppSettings::defaultSettings()));
    }
    setSetAsideFileHandler(nullptr);
}

// Where the system refuses the lock between processes (here the kernel answers every blocking
// flock with ENOLCK, as a file system without locks does), settings are still read, and the log
// says so once, with the reason.
TEST_F(SettingsStoreTest, ALockTheSystemRefusesIsLoggedOnceWithItsReason) {
    writeSettings(R"({"application": {}})", true);
    const pid_t child = ::fork();
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 3),
            // Saves lock their temporary file without waiting (LOCK_NB): those still work.
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, LOCK_EX, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(3);
        try {
            // Each save makes the next load read the file again, and try the lock again.
            for (int i = 0; i < 3; ++i) store.save(store.loadForChange(logger));
            store.load(logger);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no seccomp filter can be installed here";
    ASSERT_EQ(WEXITSTATUS(status), 0) << logText();
    const auto log = logText();
    const std::string expected = "cannot lock " + config.string() + ": " + std::strerror(ENOLCK);
    std::size_t count = 0;
    for (auto at = log.find(expected); at != std::string::npos; at = log.find(expected, at + 1)) ++count;
    EXPECT_EQ(count, 1U) << log;
    EXPECT_NE(log.find("[WARN] [Settings]"), std::string::npos) << log;
}

// A file written by hand into a fresh install has no marker; in the grouped form it is the user's
// configuration, read as it is. One that does not read is set aside as invalid, never silently.
TEST_F(SettingsStoreTest, AHandWrittenFileWithoutMarkerIsReadWhenGroupedAndReportedWhenNot) {
    setSetAsideFileHandler([](const SetAsideFile&) {});
    std::vector<SetAsideFile> heard;
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file); });
    const std::string grouped = R"({"application": {"locale": "ru"}, "summary": {"timeoutSec": 300}})";
    writeSettings(grouped, false);
    const AppSettings loaded = store.load(logger);
    EXPECT_EQ(loaded.application.locale, "ru");
    EXPECT_EQ(loaded.summary.timeoutSec, 300);
    EXPECT_EQ(readText(store.settingsFileURL()), grouped);
    EXPECT_EQ(readText(store.groupedMarkerURL()), "grouped-v1\n");
    EXPECT_EQ(logText(), "");
    EXPECT_TRUE(heard.empty());

    fs::remove(store.groupedMarkerURL());
    writeSettings(R"({"application": {"locale": "ru",}})", false);
    EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());
    setSetAsideFileHandler(nullptr);
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].kind, SetAsideFileKind::settings);
    EXPECT_NE(logText().find("Unreadable settings file set aside as "), std::string::npos);
}

TEST_F(SettingsStoreTest, AnyMarkerCountsAndAnEmptyObjectIsReadNotReplaced) {
    writeSettings(R"({"application": {"locale": "ru"}})", true);
    EXPECT_EQ(store.load(logger).application.locale, "ru");
    writeSettings("{}", true);
    const auto loaded = store.load(logger);
    EXPECT_EQ(loaded.application.locale, "system");
    EXPECT_EQ(readText(store.settingsFileURL()), "{}");
    EXPECT_EQ(folderNames(config), (std::vector<std::string>{"settings.grouped-v1", "settings.json"}));
}

// An unreadable file must survive the defaults that the next save writes over it.
TEST_F(SettingsStoreTest, UnreadableFileIsSetAsideBesideItselfWithAWarning) {
    const std::vector<std::string> cases{"truncated", "limit-as-string", "unknown-source"};
    std::vector<std::string> expectedBackups;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i]);
        const auto contents = fixtureText("decoding/" + cases[i] + ".json");
        writeSettings(contents, true);
        EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());

        const auto name = i == 0 ? std::string("settings.invalid-20250302-140509.json")
                                 : "settings.invalid-20250302-140509-" + std::to_string(i + 1) + ".json";
        EXPECT_EQ(readText(config / name), contents);
        EXPECT_EQ(modeOf(config / name), 0600u);
        EXPECT_FALSE(fs::exists(store.settingsFileURL()));
        expectedBackups.push_back(name);
    }
    const auto log = logText();
    EXPECT_NE(
        log.find("[WARN] [Settings] Failed to load settings from " + store.settingsFileURL().string() + ": "),
        std::string::npos)
        << log;
    EXPECT_NE(log.find(". Using defaults.\n"), std::string::npos);
    EXPECT_NE(log.find("[WARN] [Settings] Unreadable settings file set aside as " +
                       (config / expectedBackups[2]).string()),
              std::string::npos)
        << log;

    // The following save writes the defaults; every set-aside copy stays.
    store.save(AppSettings::defaultSettings());
    for (const auto& name : expectedBackups) EXPECT_TRUE(fs::exists(config / name));
}

// A hand-edited file with one trailing comma is set aside like any other, and the user is told
// where it went (the notifier hears of it), not only the log.
TEST_F(SettingsStoreTest, AHandEditedFileSetAsideIsReportedForTheUser) {
    setSetAsideFileHandler([](const SetAsideFile&) {});  // what earlier tests set aside
    std::vector<SetAsideFile> heard;
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file); });
    writeSettings(R"({"application": {"locale": "ru",}})", true);
    EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());
    setSetAsideFileHandler(nullptr);
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].kind, SetAsideFileKind::settings);
    EXPECT_EQ(heard[0].copy, config / "settings.invalid-20250302-140509.json");
    EXPECT_TRUE(fs::exists(heard[0].copy));
}

// A payload nested tens of thousands of levels deep must neither crash the start nor be saved
// back many times its size: it is refused like any unreadable file and set aside.
TEST_F(SettingsStoreTest, DeeplyNestedPayloadIsSetAsideLikeAnyUnreadableFile) {
    for (const int depth : {100, 45'000}) {
        SCOPED_TRACE(depth);
        fs::remove_all(config);
        std::string payload;
        for (int i = 0; i < depth; ++i) payload += R"({"a":)";
        payload += "1" + std::string(static_cast<std::size_t>(depth), '}');
        const std::string contents =
            R"({"transcription": {"providers": [{"id": "x", "provider": "fluid_audio_stt", "enabled": true, "payload": )" +
            payload + "}]}}";
        writeSettings(contents, true);
        EXPECT_EQ(store.load(logger), AppSettings::defaultSettings());
        EXPECT_EQ(readText(config / "settings.invalid-20250302-140509.json"), contents);
        EXPECT_FALSE(fs::exists(store.settingsFileURL()));
        store.save(AppSettings::defaultSettings());
        EXPECT_LT(fs::file_size(store.settingsFileURL()), 64u * 1024u);
    }
}

// A read that fails says nothing about the file: it stays where it is, no copy is set aside, the
// settings last read (here: saved) stay in force, and a caller that would save what it loaded
// gets the error instead.
TEST_F(SettingsStoreTest, AFailedReadLeavesTheFileWhereItIs) {
    AppSettings saved;
    saved.application.locale = "ru";
    for (const auto failure : test::kAllReadFailures) {
        SCOPED_TRACE(test::describe(failure));
        fs::remove_all(config);
        fs::remove(logs.path() / "app.log");
        store.save(saved);
        logger.log("log file open before the descriptors run out", LoggingService::LogLevel::info, "Test");
        {
            const auto failing = test::makeReadsFail(failure, store.settingsFileURL());
            EXPECT_EQ(store.load(logger), saved);
            // A pane reads for a change at every refresh: the log says it once all the same.
            for (int refresh = 0; refresh < 5; ++refresh)
                EXPECT_THROW(store.loadForChange(logger), SettingsReadError);
            EXPECT_THROW(store.loadSynchronously(), SettingsReadError);
        }
        EXPECT_EQ(folderNames(config), (std::vector<std::string>{"settings.grouped-v1", "settings.json"}));
        if (failure == test::ReadFailure::descriptorLimit) {
            EXPECT_EQ(store.load(logger), saved);
        }
        if (failure == test::ReadFailure::folderInPlace) {
            EXPECT_TRUE(fs::is_directory(store.settingsFileURL()));
        }
        if (failure == test::ReadFailure::ioError) {
            EXPECT_TRUE(fs::is_symlink(store.settingsFileURL()));
        }
        const auto log = logText();
        EXPECT_EQ(countOf(log, "[WARN] [Settings] Settings file " + store.settingsFileURL().string() +
                                   " cannot be read: "),
                  1u)
            << log;
        EXPECT_EQ(countOf(log, "[WARN]"), 1u) << log;
        EXPECT_EQ(log.find("set aside"), std::string::npos) << log;
        // Whichever way it failed, it is said once, and so is the file reading again (the
        // descriptors are back; the other two failures stay).
        store.load(logger);
        EXPECT_EQ(countOf(logText(), "cannot be read"), 1u) << logText();
        EXPECT_EQ(countOf(logText(), "can be read again; its settings are in use."),
                  failure == test::ReadFailure::descriptorLimit ? 1u : 0u)
            << logText();
    }
}

// A file made unreadable after it was read is not taken for the settings last read, which a
// save would then write over it: its version moved with its mode. Run as an unprivileged user,
// for whom the mode refuses the read (it refuses root nothing).
TEST_F(SettingsStoreTest, AFileMadeUnreadableAfterAReadIsNotSavedOver) {
    fs::create_directories(config);
    EXPECT_EQ(
        test::exitStatusAsNobody(root.path(),
                                 [&] {
                                     LoggingService childLogger(config / "logs");
                                     AppSettingsStore childStore(root.path());
                                     AppSettings saved;
                                     saved.application.locale = "ru";
                                     childStore.save(saved);
                                     if (childStore.load(childLogger) != saved) return 11;
                                     const auto versionBefore = childStore.storedVersion();
                                     if (::chmod(childStore.settingsFileURL().c_str(), 0) != 0) return 12;
                                     if (childStore.storedVersion() == versionBefore) return 13;
                                     try {
                                         childStore.loadForChange(childLogger);
                                         return 14;  // the settings last read, as if the file still held them
                                     } catch (const SettingsReadError&) {
                                     }
                                     return 0;
                                 }),
        0);
    EXPECT_EQ(modeOf(store.settingsFileURL()), 0u);
    EXPECT_NE(readText(store.settingsFileURL()).find("\"ru\""), std::string::npos);
}

// While the file cannot be read every service keeps the settings last read, and the user hears
// it once each way: a problem naming when those settings were read, then none. A store that
// read nothing before (a start with the file already unreadable) gives the defaults and says so.
TEST_F(SettingsStoreTest, WhileTheFileCannotBeReadTheSettingsLastReadStayInForce) {
    AppSettings saved;
    saved.summary.enabled = true;
    saved.summary.providers = {ollamaProviderConfiguration()};
    store.save(saved);
    ASSERT_EQ(store.load(logger), saved);
    std::vector<std::optional<SettingsFileReadProblem>> told;
    store.subscribeReadState(
        [&](const std::optional<SettingsFileReadProblem>& problem) { told.push_back(problem); });
    const auto aside = config / "settings.aside";
    fs::rename(store.settingsFileURL(), aside);
    fs::create_directory(store.settingsFileURL());
    for (int request = 0; request < 3; ++request) EXPECT_EQ(store.load(logger), saved);
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(told[0]);
    EXPECT_EQ(told[0]->code, std::error_code(EISDIR, std::generic_category()));
    EXPECT_TRUE(told[0]->lastReadAt);
    EXPECT_EQ(store.readProblem(), told[0]);
    EXPECT_EQ(countOf(logText(), "[WARN] [Settings] Settings file " + store.settingsFileURL().string() +
                                     " cannot be read: "),
              1u)
        << logText();
    EXPECT_NE(logText().find(". Using the settings last read at "), std::string::npos) << logText();

    // Another store of the process started now has read nothing: the defaults, said as such.
    AppSettingsStore fresh(root.path());
    std::optional<SettingsFileReadProblem> freshProblem;
    fresh.subscribeReadState([&](const auto& problem) { freshProblem = problem; });
    EXPECT_EQ(fresh.load(logger), AppSettings::defaultSettings());
    ASSERT_TRUE(freshProblem);
    EXPECT_FALSE(freshProblem->lastReadAt);
    EXPECT_NE(
        logText().find(". Using the default settings (nothing was read since the start) until it can be "
                       "read again; nothing is saved over it."),
        std::string::npos)
        << logText();

    fs::remove(store.settingsFileURL());
    fs::rename(aside, store.settingsFileURL());
    EXPECT_EQ(store.load(logger), saved);
    EXPECT_EQ(store.load(logger), saved);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1]);
    EXPECT_FALSE(store.readProblem());
    EXPECT_EQ(countOf(logText(), "[INFO] [Settings] Settings file " + store.settingsFileURL().string() +
                                     " can be read again; its settings are in use."),
              1u)
        << logText();
}

// The mode of a file a program may not read (as a file left to root by an editor run with sudo):
// run as an unprivileged user, for whom the mode refuses the read.
TEST_F(SettingsStoreTest, AFileWhoseModeRefusesTheReadKeepsTheSettingsLastRead) {
    fs::create_directories(config);
    EXPECT_EQ(test::exitStatusAsNobody(
                  root.path(),
                  [&] {
                      LoggingService childLogger(config / "logs");
                      AppSettingsStore childStore(root.path());
                      AppSettings saved;
                      saved.summary.enabled = true;
                      childStore.save(saved);
                      if (childStore.load(childLogger) != saved) return 11;
                      if (::chmod(childStore.settingsFileURL().c_str(), 0) != 0) return 12;
                      if (childStore.load(childLogger) != saved) return 13;
                      const auto problem = childStore.readProblem();
                      if (!problem || problem->code != std::error_code(EACCES, std::generic_category()))
                          return 14;
                      if (::chmod(childStore.settingsFileURL().c_str(), 0600) != 0) return 15;
                      if (childStore.load(childLogger) != saved || childStore.readProblem()) return 16;
                      return 0;
                  }),
              0);
}

// Content that was read and does not decode is still set aside by either load.
TEST_F(SettingsStoreTest, LoadForChangeSetsAsideContentThatDoesNotDecode) {
    writeSettings("{not json", true);
    EXPECT_EQ(store.loadForChange(logger), AppSettings::defaultSettings());
    EXPECT_EQ(readText(config / "settings.invalid-20250302-140509.json"), "{not json");
    EXPECT_FALSE(fs::exists(store.settingsFileURL()));
}

TEST_F(SettingsStoreTest, LoadSynchronouslyReportsAnUnreadableFileAndLeavesIt) {
    writeSettings(fixtureText("decoding/unknown-source.json"), true);
    EXPECT_THROW(store.loadSynchronously(), JsonDecodeError);
    EXPECT_TRUE(fs::exists(store.settingsFileURL()));
}

TEST_F(SettingsStoreTest, SaveKeepsClearTextSecretsOutOfTheFile) {
    AppSettings settings;
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.password = "caldav-secret";
    calDAV.passwordKeychainRef = "ref-caldav";
    setCalDAVSettings(settings.automation, calDAV);
    auto localAPI = localHTTPAPISettings(settings.automation);
    localAPI.apiKey = "local-secret";
    setLocalHTTPAPISettings(settings.automation, localAPI);
    auto openAI = openAIProviderConfiguration();
    setOpenAIAPIKey(openAI, "openai-secret");
    setOpenAIAPIKeyKeychainRef(openAI, "ref-openai");
    settings.summary.providers.push_back(openAI);
    // A payload the typed settings cannot read loses its secret too.
    auto broken = settings.automation.sources[0];
    broken.payload["enabled"] = ConfigurationPayloadValue("yes");
    settings.automation.sources.push_back(broken);

    store.save(settings);
    const auto text = readText(store.settingsFileURL());
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    const auto loaded = store.load(logger);
    EXPECT_EQ(calDAVSettings(loaded.automation).passwordKeychainRef, "ref-caldav");
    EXPECT_EQ(calDAVSettings(loaded.automation).config.password, "");
    EXPECT_EQ(openAIAPIKeyKeychainRef(loaded.summary.providers[0]), "ref-openai");
    // The keys stay, so readers that require them still decode.
    const auto written = json::parse(text);
    EXPECT_EQ(written["summary"]["providers"][0]["payload"]["apiKey"], "");
    EXPECT_EQ(written["automation"]["sources"][1]["payload"]["apiKey"], "");
    EXPECT_EQ(written["automation"]["sources"][3]["payload"]["enabled"], "yes");
}

TEST_F(SettingsStoreTest, SaveFailsWithTheErrorOfTheFailingStep) {
    AppSettings settings;
    settings.summary.providers.push_back(ollamaProviderConfiguration());
    settings.summary.providers[0].payload["ratio"] =
        ConfigurationPayloadValue(std::numeric_limits<double>::infinity());
    EXPECT_THROW(store.save(settings), SettingsEncodingError);
    EXPECT_FALSE(fs::exists(store.settingsFileURL()));

    std::ofstream(root.path() / "corvane");  // a file where the folder must go
    EXPECT_THROW(store.save(AppSettings::defaultSettings()), fs::filesystem_error);
}

// The state a crash between the two writes of a first save leaves must read back as saved:
// a save that cannot write the marker writes no settings file either.
TEST_F(SettingsStoreTest, FirstSaveNeverLeavesAFileWithoutItsMarker) {
    fs::create_directories(store.groupedMarkerURL());  // the marker cannot be written
    AppSettings changed;
    changed.application.locale = "ru";
    EXPECT_THROW(store.save(changed), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(store.settingsFileURL()));

    fs::remove(store.groupedMarkerURL());
    fs::create_directories(store.settingsFileURL());  // now the settings file cannot be written
    EXPECT_THROW(store.save(changed), fs::filesystem_error);
    EXPECT_TRUE(fs::is_regular_file(store.groupedMarkerURL()));
    fs::remove(store.settingsFileURL());
    store.save(changed);
    EXPECT_EQ(store.load(logger).application.locale, "ru");
}

// Subscribers hear each save once, with the value saved and the file already in place; a save
// that fails at any step tells nobody.
TEST_F(SettingsStoreTest, SubscribersHearEverySuccessfulSaveOnceAndNoFailedOne) {
    std::vector<std::string> heardA, heardB, onDisk;
    store.subscribe([&](const AppSettings& saved) {
        heardA.push_back(saved.application.locale);
        onDisk.push_back(store.load(logger).application.locale);
    });
    store.subscribe([&](const AppSettings& saved) { heardB.push_back(saved.application.locale); });

    AppSettings changed;
    changed.application.locale = "ru";
    store.save(changed);
    EXPECT_EQ(heardA, std::vector<std::string>{"ru"});
    EXPECT_EQ(heardB, std::vector<std::string>{"ru"});
    EXPECT_EQ(onDisk, std::vector<std::string>{"ru"});

    auto unencodable = changed;
    unencodable.summary.providers.push_back(ollamaProviderConfiguration());
    unencodable.summary.providers[0].payload["ratio"] =
        ConfigurationPayloadValue(std::numeric_limits<double>::infinity());
    EXPECT_THROW(store.save(unencodable), SettingsEncodingError);
    fs::remove(store.settingsFileURL());
    fs::create_directories(store.settingsFileURL());  // the settings file cannot be written
    changed.application.locale = "de";
    EXPECT_THROW(store.save(changed), fs::filesystem_error);
    EXPECT_EQ(heardA.size(), 1u);
    EXPECT_EQ(heardB.size(), 1u);
}

TEST(SettingsStore, DefaultRootIsTheHomeFolder) {
    const AppSettingsStore store;
    EXPECT_EQ(store.settingsFileURL(),
              fs::path(std::getenv("HOME")) / "corvane" / "config" / "settings.json");
}

}  // namespace
}  // namespace corvane
