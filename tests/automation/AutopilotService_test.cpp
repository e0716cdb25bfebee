// The autopilot service's wiring and its one-off fetch, without a recording: the sources it
// builds from a registry and the calendar service they use, and the range and password of
// syncNow.
#include "automation/AutopilotService.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include "automation/AutomationTestSupport.hpp"
#include "automation/CalDAVAutomationSource.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalendarSyncError.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

const system_clock::time_point kNoon =
    system_clock::time_point((date::sys_days(date::year{2024} / 3 / 5) + hours(12)).time_since_epoch());

class AutopilotServiceTest : public ::testing::Test, protected test::CalendarAutopilotRig {
  protected:
    AutopilotServiceTest() : CalendarAutopilotRig(kNoon, std::nullopt) {}

    void setPasswordReference(std::optional<std::string> reference) {
        auto value = settings->load(*log);
        auto calDAV = calDAVSettings(value.automation);
        calDAV.passwordKeychainRef = std::move(reference);
        setCalDAVSettings(value.automation, calDAV);
        settings->save(value);
    }

    std::unique_ptr<AutopilotService> makeService() {
        AutopilotService::Dependencies dependencies;
        dependencies.calendarService = calendar;
        dependencies.appSettingsStore = settings;
        dependencies.keychainStore = keychain;
        dependencies.jobRepository =
            std::make_shared<test::InMemoryJobRepository>(std::make_shared<test::EventLog>());
        dependencies.loggingService = log;
        dependencies.clock = clock;
        return std::make_unique<AutopilotService>(std::move(dependencies));
    }
};

TEST_F(AutopilotServiceTest, BuildsOneIdleSourcePerModuleWithTheCalDAVOneOnItsOwnCalendar) {
    AutomationRuntimeContext context;
    context.appSettingsStore = settings;
    context.keychainStore = keychain;
    context.loggingService = log;
    context.currentSessionProvider = [] { return std::optional<RecordingSession>(); };
    context.clock = clock;
    const auto sources =
        AutopilotService::makeSources(AutomationSourceRegistry::defaultRegistry(), calendar, context);
    std::vector<AutomationSourceID> ids;
    for (const auto& source : sources) ids.push_back(source->id());
    EXPECT_EQ(ids,
              (std::vector<AutomationSourceID>{AutomationSourceID::calDAV, AutomationSourceID::localHTTPAPI,
                                               AutomationSourceID::windowObserver}));

    // The CalDAV source asks through the given calendar service, not the default registry's.
    keychain->save("ref", "pw");
    setPasswordReference("ref");
    transport->enqueue(207, R"(<d:multistatus xmlns:d="DAV:"/>)");
    std::dynamic_pointer_cast<CalDAVAutomationSource>(sources[0])->tick();
    ASSERT_FALSE(transport->requests().empty());
    EXPECT_EQ(transport->requests()[0].method, "REPORT");
}

TEST_F(AutopilotServiceTest, BuildingStartsNothing) {
    keychain->save("ref", "pw");
    setPasswordReference("ref");
    const auto service = makeService();
    clock->advance(hours(1));
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(AutopilotServiceTest, SyncNowAsksForTheHourBehindAndTheDayAheadWithTheStoredPassword) {
    const auto service = makeService();
    // No reference, then a reference without an item: no password, so nothing is sent.
    for (const auto& reference : {std::optional<std::string>(), std::optional<std::string>("missing")}) {
        setPasswordReference(reference);
        try {
            service->syncNow();
            ADD_FAILURE() << "fetched without a password";
        } catch (const CalendarSyncError& error) {
            EXPECT_EQ(error.kind(), CalendarSyncError::Kind::missingConfiguration);
        }
    }
    EXPECT_TRUE(transport->requests().empty());

    keychain->save("ref", "pw");
    setPasswordReference("ref");
    transport->enqueue(207, R"(<d:multistatus xmlns:d="DAV:"/>)");
    EXPECT_TRUE(service->syncNow().empty());
    // The query, then (nothing found) a look at whether the address is a calendar.
    ASSERT_EQ(transport->requests().size(), 2U);
    EXPECT_EQ(transport->requests()[1].method, "PROPFIND");
    EXPECT_EQ(transport->requests()[0].body,
              // The hour behind and the day ahead, widened by the largest zone offset on each side
              // and at the start by a day more (an all-day event that ends where it starts).
              CalDAVCalendarService::calendarQueryBody(kNoon - hours(1 + 14 + 24), kNoon + hours(24 + 14)));
}

TEST_F(AutopilotServiceTest, SyncNowPassesTheCalendarsErrorOn) {
    keychain->save("ref", "pw");
    setPasswordReference("ref");
    const auto service = makeService();
    transport->enqueue(500, "oops");
    try {
        service->syncNow();
        ADD_FAILURE() << "no error";
    } catch (const CalendarSyncError& error) {
        EXPECT_STREQ(error.what(), "CalDAV request failed with HTTP 500.");
    }
}

}  // namespace
}  // namespace corvane
