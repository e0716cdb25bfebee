/*
 * Exercises the notification service with settings held in memory and lambdas in place of the
 * permission system and the desktop. A fixture test sets the fixture's fields, builds a service,
 * calls it, and then compares what reached each channel: the in-app store, the in-app callback,
 * the desktop delivery and the log file. The lambdas read the fixture when they are called, so a
 * test can change the permission or the delivery error after the service exists. The tests without
 * the fixture cover the warning text, the category names and the set-aside file handler, which
 * share process-wide state such as the language variable and the installed handler.
 */
#include "core/notifications/NotificationService.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using Category = NotificationService::Category;
using Status = PermissionService::PermissionStatus;

// Settings held in memory; counts how often they are read.
struct SettingsInMemory final : AppSettingsStoreProtocol {
    AppSettings settings;
    int loads = 0;
    // The comma operator counts the read first and then returns a copy of the settings, so a
    // caller cannot change the stored ones through the result.
    AppSettings load(LoggingService&) override { return ++loads, settings; }
    void save(const AppSettings& value) override { settings = value; }
};

struct Delivery {
    std::string title;
    std::string body;
    // Lets whole vectors of deliveries be compared in one expectation, with title and body both
    // having to match.
    bool operator==(const Delivery&) const = default;
};

// The defaults describe a desktop that accepts everything: permission granted and no delivery
// error. A test changes only the fields it is about.
class NotificationServiceTest : public ::testing::Test {
  protected:
    // The hooks capture the fixture by pointer, so the service must not be used after the fixture
    // is gone. The two stores are handed over as shared pointers: changing the settings object
    // reaches an existing service, but putting a new object into the store field does not, and
    // needs a new service.
    std::unique_ptr<NotificationService> makeService() {
        NotificationService::Hooks hooks;
        hooks.checkPermissionStatus = [this] { return ++permissionChecks, permission; };
        hooks.requestPermissionStatus = [this] { return ++permissionRequests, requestAnswer; };
        hooks.deliver = [this](const std::string& title, const std::string& body) {
            // Throws before recording, so a failed delivery leaves no trace in the deliveries.
            if (deliveryError) throw std::runtime_error(*deliveryError);
            deliveries.push_back({title, body});
        };
        hooks.didDeliverInAppNotification = [this](const InAppNotificationItem& item) {
            callbacks.push_back(item);
        };
        return std::make_unique<NotificationService>(
            settingsStore, store, std::make_shared<PermissionService>(nullptr), log, hooks);
    }

    // Reads the whole log again on each call, so it covers everything the test has logged so far.
    // A log that cannot be opened gives an empty string.
    std::string logText() const {
        std::ifstream in(logs.path() / "app.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay above the logger: members are initialized in declaration order and the logger
    // needs this path. Destruction runs the other way, so the fixture lets go of the logger before
    // the directory.
    test::TempDir logs;
    std::shared_ptr<LoggingService> log = std::make_shared<LoggingService>(logs.path());
    std::shared_ptr<InAppNotificationStore> store = std::make_shared<InAppNotificationStore>();
    std::shared_ptr<SettingsInMemory> settingsStore = std::make_shared<SettingsInMemory>();
    Status permission = Status::granted;
    Status requestAnswer = Status::granted;
    // While this holds a text, the deliver hook throws it as a runtime error instead of recording
    // the delivery.
    std::optional<std::string> deliveryError;
    std::vector<Delivery> deliveries;
    std::vector<InAppNotificationItem> callbacks;
    int permissionChecks = 0;
    int permissionRequests = 0;
};

TEST_F(NotificationServiceTest, GatesTheDesktopNotificationButNeverTheInAppEntry) {
    struct Case {
        const char* name;
        bool showNotifications;
        std::vector<std::string> categories;
        Status permission;
        // When true, an identical unread entry is put into the store before the service is called.
        bool unreadDuplicate;
        bool delivered;
    };
    const std::vector<std::string> all = ApplicationSettings::defaultNotificationCategories();
    // Each row that expects no delivery differs from the first row in one condition, so a failure
    // points to one gate. The row with unknown names lists the category twice and still expects a
    // single delivery.
    const Case cases[] = {
        {"everything allows", true, all, Status::granted, false, true},
        {"master switch off", false, all, Status::granted, false, false},
        {"category not listed", true, {"recording_started", "pre_end"}, Status::granted, false, false},
        {"empty category list", true, {}, Status::granted, false, false},
        {"category listed among unknown names",
         true,
         {"nonsense", "summary_ready", "summary_ready"},
         Status::granted,
         false,
         true},
        {"category differs in case", true, {"SUMMARY_READY"}, Status::granted, false, false},
        {"permission denied", true, all, Status::denied, false, false},
        {"permission not determined", true, all, Status::notDetermined, false, false},
        {"unread duplicate in the list", true, all, Status::granted, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store has to be in place before the service is built, because the service
        // receives the pointer at that moment. Without it, entries of the previous row would count
        // as duplicates.
        store = std::make_shared<InAppNotificationStore>();
        deliveries.clear();
        callbacks.clear();
        permissionRequests = 0;
        settingsStore->settings.application.showNotifications = c.showNotifications;
        settingsStore->settings.application.notificationCategories = c.categories;
        permission = c.permission;
        const auto service = makeService();
        // Added straight to the store, past the service, so it causes no callback. The call below
        // then finds the duplicate, which is why this row expects one entry and zero callbacks but
        // still one delivery.
        if (c.unreadDuplicate) store->add("summary_ready", "Corvane", "Notes for Standup");

        service->notify(Category::summaryReady, "Corvane", "Notes for Standup");

        EXPECT_EQ(store->notifications().size(), 1u);
        EXPECT_EQ(store->notifications().front().category, "summary_ready");
        EXPECT_EQ(callbacks.size(), c.unreadDuplicate ? 0u : 1u);
        EXPECT_EQ(deliveries.size(), c.delivered ? 1u : 0u);
        // Holds for the row with an undetermined permission too: notifying checks the permission
        // but does not ask the user for it.
        EXPECT_EQ(permissionRequests, 0);
    }
    // The log is shared by all rows, so one look at the end covers them. A notification held back
    // by a setting or by the permission is normal and is not logged as a warning.
    EXPECT_EQ(logText().find("[WARN]"), std::string::npos);
}

TEST_F(NotificationServiceTest, IdenticalNotificationsMakeOneEntryButTwoDeliveries) {
    const auto service = makeService();
    service->notifyRecordingStarted();
    service->notifyRecordingStarted();

    ASSERT_EQ(store->notifications().size(), 1u);
    // With a single entry this shows that the callback ran once, for the first call, and received
    // the same item that the store holds.
    EXPECT_EQ(callbacks, store->notifications());
    EXPECT_EQ(deliveries, (std::vector<Delivery>(2, {"Corvane", "Recording started"})));
    EXPECT_NE(
        logText().find("[DEBUG] [Notifications] Skipped duplicate in-app notification recording_started.\n"),
        std::string::npos);
    // One read per notification: the second call reads the settings again even though its in-app
    // entry is dropped, so a changed setting takes effect at the next notification.
    EXPECT_EQ(settingsStore->loads, 2);

    // Only unread entries count as duplicates. Once the first is read, the same text makes a
    // second entry and a second callback, giving two of each after three calls.
    store->markAllAsRead();
    service->notifyRecordingStarted();
    EXPECT_EQ(store->notifications().size(), 2u);
    EXPECT_EQ(callbacks.size(), 2u);
}

TEST_F(NotificationServiceTest, AFailedDeliveryIsLoggedAndKeepsTheEntry) {
    deliveryError = "The name is not activatable";
    const auto service = makeService();
    // The exception from the deliver hook has to stop inside the service, since a caller reporting
    // an event should not fail because the desktop did.
    EXPECT_NO_THROW(service->notify(Category::summaryReady, "Corvane", "ready"));

    EXPECT_EQ(store->unreadCount(), 1u);
    EXPECT_NE(
        logText().find("[WARN] [Notifications] Failed to deliver notification summary_ready: The name is not "
                       "activatable\n"),
        std::string::npos)
        << logText();
}

TEST_F(NotificationServiceTest, InternalEntriesNeverBecomeDesktopNotifications) {
    const auto service = makeService();
    service->publishInternal("permissions_error", "Corvane", "Microphone access is off");
    // Uses the name of a category that is on by default, to show that the way of publishing
    // decides about the desktop and not the category name.
    service->publishInternal("recording_started", "Corvane", "looks like an enabled category");

    EXPECT_EQ(store->notifications().size(), 2u);
    // The list is newest first, so the entry published first is at the back.
    EXPECT_EQ(store->notifications().back().category, "permissions_error");
    EXPECT_EQ(callbacks.size(), 2u);
    EXPECT_TRUE(deliveries.empty());
    // Neither counter can be negative, so a zero sum means both are zero: internal entries consult
    // neither the settings nor the permission.
    EXPECT_EQ(settingsStore->loads + permissionChecks, 0);
}

TEST_F(NotificationServiceTest, RequestsThePermissionOnlyWhileNotDetermined) {
    const auto service = makeService();
    for (const Status status : {Status::granted, Status::denied}) {
        permission = status;
        EXPECT_EQ(service->requestAuthorizationIfNeeded(), status);
    }
    EXPECT_EQ(permissionRequests, 0);

    // The checked status stays undetermined through the loop whatever the answer was, so each
    // round asks once more and returns that answer, which makes two requests.
    permission = Status::notDetermined;
    for (const Status answer : {Status::granted, Status::denied}) {
        requestAnswer = answer;
        EXPECT_EQ(service->requestAuthorizationIfNeeded(), answer);
    }
    EXPECT_EQ(permissionRequests, 2);
}

TEST_F(NotificationServiceTest, FixedNotificationsUseTheirCategoriesAndTexts) {
    const auto service = makeService();
    service->notifyRecordingStarted();
    service->notifyPreEndWarning();
    service->notifyRecordingStopped();
    service->notifyBriefReady();
    service->notifyAutoSkippedBecauseUserAbsent();

    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& item : store->notifications()) {
        EXPECT_EQ(item.title, "Corvane");
        entries.emplace_back(item.category, item.body);
    }
    // Newest first, so the expected list is the reverse of the calls above. The warning called
    // without a lead time gives the same text as 120 seconds in the table below.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                           {"auto_skipped", "Auto-recording didn't start: you were not at the computer"},
                           {"summary_ready", "Your brief is ready"},
                           {"recording_stopped", "Recording stopped"},
                           {"pre_end", "Recording will stop in 2 minutes"},
                           {"recording_started", "Recording started"},
                       }));
}

TEST(NotificationPreEndBody, NamesTheRealLeadTime) {
    // From one minute up the lead is rounded to the nearest minute, with half a minute going up:
    // 90 gives 2 minutes and 89 gives 1. The shorter leads here are told in seconds, so 45 is not
    // rounded to a minute. One takes the singular in both units, and zero takes the plural.
    const std::pair<std::int64_t, const char*> cases[] = {
        {120, "Recording will stop in 2 minutes"},  {60, "Recording will stop in 1 minute"},
        {600, "Recording will stop in 10 minutes"}, {90, "Recording will stop in 2 minutes"},
        {89, "Recording will stop in 1 minute"},    {45, "Recording will stop in 45 seconds"},
        {1, "Recording will stop in 1 second"},     {0, "Recording will stop in 0 seconds"},
    };
    for (const auto& [lead, body] : cases)
        EXPECT_EQ(NotificationService::preEndWarningBody(lead), body) << lead;
}

TEST(NotificationPreEndBody, RussianUsesItsPluralForms) {
    ::setenv("LANGUAGE", "ru", 1);
    // The three leads give 1, 2 and 5 minutes, each needing a different Russian ending. The
    // expectations do not end the test when they fail, so the language variable is still removed
    // afterwards and later tests do not run in Russian.
    EXPECT_EQ(NotificationService::preEndWarningBody(60), "Запись остановится через 1 минуту");
    EXPECT_EQ(NotificationService::preEndWarningBody(120), "Запись остановится через 2 минуты");
    EXPECT_EQ(NotificationService::preEndWarningBody(300), "Запись остановится через 5 минут");
    ::unsetenv("LANGUAGE");
}

TEST(NotificationCategory, RawValuesRoundTripExactlyAndAreAllOnByDefault) {
    const auto names = ApplicationSettings::defaultNotificationCategories();
    EXPECT_EQ(names,
              (std::vector<std::string>{"recording_started", "recording_stopped", "pre_end", "summary_ready",
                                        "auto_skipped", "recording_interrupted", "window_observer"}));
    // Dereferencing the result requires that every default name is recognized; a name missing from
    // the parser has no value to convert back.
    for (const auto& name : names) EXPECT_EQ(rawValue(*notificationCategoryFromRawValue(name)), name);
    // Matching is exact, including case. The two error names are used for internal in-app entries
    // and are deliberately no category that a user could switch on or off.
    for (const char* text : {"Pre_End", "recording_error", "permissions_error", ""})
        EXPECT_EQ(notificationCategoryFromRawValue(text), std::nullopt) << text;
}

// A file moved aside at start is told about on every channel, naming the copy and what to do,
// whatever the categories (the settings behind them may be the defaults now).
TEST_F(NotificationServiceTest, AFileSetAsideIsToldAboutWithItsCopyAndWhatToDo) {
    // An empty list blocks an ordinary notification, as the table in the first test shows, so the
    // deliveries expected below prove that this kind passes the category gate.
    settingsStore->settings.application.notificationCategories = {};
    const auto service = makeService();
    service->notifyFileSetAside(
        {SetAsideFileKind::settings, "/home/a/corvane/config/settings.invalid-1.json"});
    service->notifyFileSetAside({SetAsideFileKind::jobs, "/home/a/corvane/state/jobs.json.corrupt-1"});
    const auto entries = store->notifications();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].title, "Settings file set aside");
    EXPECT_NE(entries[1].body.find("/home/a/corvane/config/settings.invalid-1.json"), std::string::npos);
    EXPECT_NE(entries[1].body.find("put it back as settings.json"), std::string::npos);
    EXPECT_NE(entries[1].body.find("local API is off"), std::string::npos);
    EXPECT_EQ(entries[0].title, "Jobs file set aside");
    EXPECT_NE(entries[0].body.find("jobs.json.corrupt-1"), std::string::npos);
    ASSERT_EQ(deliveries.size(), 2U);
    EXPECT_EQ(deliveries[0].title, "Settings file set aside");
    // Without the permission only the in-app entry.
    permission = Status::denied;
    // The new service shares the store and the recorded deliveries with the first one, so the
    // totals go on: a third entry, but still two deliveries.
    makeService()->notifyFileSetAside({SetAsideFileKind::jobs, "/elsewhere/jobs.json.corrupt-2"});
    EXPECT_EQ(deliveries.size(), 2U);
    EXPECT_EQ(store->notifications().size(), 3U);
}

// The file's state is one entry of the list, whichever it is now: each change takes the place of
// the entry before, read or not, so no "can be read again" is ever dropped as a duplicate and the
// list never ends on a state that has ended. Every change is a desktop notification.
TEST_F(NotificationServiceTest, TheSettingsFileStateIsOneEntryThatFollowsEachChange) {
    settingsStore->settings.application.notificationCategories = {};
    const auto service = makeService();
    // An unrelated older entry that has to survive each replacement. It stays at index 1 while the
    // state entry is at index 0, so the list keeps two entries throughout.
    service->publishInternal("recording_error", "Corvane", "Failed to start recording: busy");
    const SettingsFileReadProblem problem{"Is a directory", std::error_code(EISDIR, std::generic_category()),
                                          std::nullopt};
    // The call returns whether it replaced an unread notice. In the first round there is none to
    // replace, so false is expected; in the later rounds the unread "can be read again" notice of
    // the round before is replaced, so true is expected.
    for (int spell = 0; spell < 3; ++spell) {
        SCOPED_TRACE(spell);
        // The notice that the file reads is left unread: its replacement says so.
        EXPECT_EQ(service->notifySettingsFileReadState(problem), spell > 0);
        auto entries = store->notifications();
        ASSERT_EQ(entries.size(), 2U);
        EXPECT_EQ(entries[0].title, "Settings file cannot be read");
        EXPECT_TRUE(entries[0].body.starts_with(
            "settings.json cannot be read: A folder stands where the file should be. No settings were read"))
            << entries[0].body;
        // Marks the problem notice as read, so replacing it below returns false. The new notice
        // has to start unread all the same, or the user would miss the change.
        store->markAllAsRead();

        // Only the last round names meetings, so the first two cover the notice without any, and
        // the full text is checked once after the loop.
        const std::vector<std::string> meetings =
            spell == 2 ? std::vector<std::string>{"Standup (2026-12-17 09:30)",
                                                  "Manual recording (2026-12-17 11:02)"}
                       : std::vector<std::string>{};
        EXPECT_FALSE(service->notifySettingsFileReadState(std::nullopt, meetings)) << "it was read";
        entries = store->notifications();
        ASSERT_EQ(entries.size(), 2U);
        EXPECT_EQ(entries[0].title, "Settings file can be read again");
        EXPECT_FALSE(entries[0].isRead);
        EXPECT_EQ(entries[1].body, "Failed to start recording: busy") << "other entries stay";
    }
    EXPECT_EQ(
        store->notifications()[0].body,
        "Corvane works with the settings in settings.json again. Processed meanwhile on the default "
        "settings, without a summary: Standup (2026-12-17 09:30); Manual recording (2026-12-17 11:02). To "
        "summarize one now, choose \"Repeat summarization\" in its menu under Meetings.");
    // Their summaries made since: the entry says so in place, neither moved, told again nor unread.
    store->markAllAsRead();
    // A snapshot with the entries already read, so that a revision which made one unread again
    // would show up in the comparison below.
    const auto before = store->notifications();
    service->reviseSettingsFileReadableNotice({"Manual recording (2026-12-17 11:02)"});
    // The colon before and the full stop after the name show that it is now the only meeting
    // listed and that the other one is gone.
    EXPECT_NE(store->notifications()[0].body.find(": Manual recording (2026-12-17 11:02). To"),
              std::string::npos);
    // With no meeting left, both the list and the advice on summarizing go, and only the first
    // sentence remains.
    service->reviseSettingsFileReadableNotice({});
    auto revised = store->notifications();
    EXPECT_EQ(revised[0].body, "Corvane works with the settings in settings.json again.");
    // Putting the old body back makes the comparison of whole lists cover everything except the
    // body: order, titles, read state and the unrelated entry.
    revised[0].body = before[0].body;
    EXPECT_EQ(revised, before) << "only the body changes";
    EXPECT_EQ(logText().find("Skipped duplicate"), std::string::npos) << logText();
}

// Set-aside files recorded before the notifier exists reach it when it is installed; later
// ones reach it at once.
TEST(SetAsideFiles, EarlierFilesReachTheHandlerWhenItIsInstalled) {
    // No handler is installed yet, so the file is kept until the next one is set.
    recordSetAsideFile(SetAsideFileKind::settings, "/a/settings.invalid-1.json");
    std::vector<std::string> heard;
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file.copy.string()); });
    recordSetAsideFile(SetAsideFileKind::jobs, "/a/jobs.json.corrupt-1");
    // Removing the handler ends delivery, so the third file below is missing from the exact list
    // compared after it.
    setSetAsideFileHandler(nullptr);
    recordSetAsideFile(SetAsideFileKind::jobs, "/a/jobs.json.corrupt-2");  // kept for a later handler
    EXPECT_EQ(heard, (std::vector<std::string>{"/a/settings.invalid-1.json", "/a/jobs.json.corrupt-1"}));
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file.copy.string()); });
    // The handler outlives the test unless it is removed, and it refers to a local vector, so it
    // has to go before that vector does.
    setSetAsideFileHandler(nullptr);
    EXPECT_EQ(heard.back(), "/a/jobs.json.corrupt-2");
}

}  // namespace
}  // namespace corvane
