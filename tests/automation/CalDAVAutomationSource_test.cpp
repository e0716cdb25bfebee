// The calendar autopilot's poll over a manual clock and a scripted CalDAV server: what each
// outcome of a fetch leaves behind (events, log lines, the pause), the range asked for, the
// sleep between polls, and the stop check that keeps a calendar recording from running on
// when the calendar cannot be read.
#include "automation/CalDAVAutomationSource.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "automation/AutomationTestSupport.hpp"
#include "automation/CalDAVModule.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/common/Unicode.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

constexpr std::string_view kPasswordRef = "caldav-password";

system_clock::time_point at(int h, int m = 0, int s = 0) {
    return system_clock::time_point(
        (date::sys_days(date::year{2024} / 3 / 5) + hours(h) + minutes(m) + seconds(s)).time_since_epoch());
}

std::string stamp(system_clock::time_point t) {
    return date::format("%Y%m%dT%H%M%SZ", date::floor<seconds>(t));
}

// A 207 reply holding one event per (uid, start, end), each with a meeting link.
std::string reportReply(
    const std::vector<std::tuple<std::string, system_clock::time_point, system_clock::time_point>>& events) {
    std::string body = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)";
    for (const auto& [uid, start, end] : events) {
        body += "<d:response><c:calendar-data>BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid +
                "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(end) +
                "\r\nSUMMARY:" + uid + "\r\nURL:https://meet.example.com/" + uid +
                "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n</c:calendar-data></d:response>";
    }
    return body + "</d:multistatus>";
}

std::string kindOf(const AutomationEvent& event) {
    return std::visit(
        [](const auto& kind) -> std::string {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, AutomationEventKind::CalendarEventsRefreshed>)
                return "refreshed:" + std::to_string(kind.events.size());
            else if constexpr (std::is_same_v<Kind, AutomationEventKind::SourceFailed>)
                return "failed:" + kind.message;
            else if constexpr (std::is_same_v<Kind, AutomationEventKind::CalendarStopCheck>)
                return "stop-check";
            else
                return "other";
        },
        event.kind.value);
}

class CalDAVSourceTest : public ::testing::Test, protected test::CalendarAutopilotRig {
  protected:
    CalDAVSourceTest() : CalendarAutopilotRig(at(12), std::string(kPasswordRef)) {
        keychain->save(std::string(kPasswordRef), "secret");
    }

    void setAutopilotEnabled(bool enabled) {
        auto value = settings->load(*log);
        auto autopilot = calendarAutopilotSettings(value.automation);
        autopilot.enabled = enabled;
        setCalendarAutopilotSettings(value.automation, autopilot);
        settings->save(value);
    }

    // Every event the source yielded since the last call (up to a marker the test appends).
    std::vector<std::string> drained() {
        source->events()->yield(AutomationEvent(AutomationSourceID::calDAV,
                                                {AutomationEventKind::SourceFailed{"end of test's read"}}));
        std::vector<std::string> out;
        for (auto event = source->events()->next(); event; event = source->events()->next()) {
            const auto kind = kindOf(*event);
            if (kind == "failed:end of test's read") break;
            out.push_back(kind);
        }
        return out;
    }

    // Calendar queries only: an empty answer is followed by a look at whether the address is a
    // calendar, which the fake leaves unanswered.
    std::size_t requestCount() const {
        const auto requests = transport->requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                      [](const auto& r) { return r.method == "REPORT"; }));
    }

    std::optional<RecordingSession> session;
    std::shared_ptr<CalDAVAutomationSource> source = std::make_shared<CalDAVAutomationSource>(
        settings, keychain, calendar, log, [this] { return session; }, nullptr, clock);
};

TEST_F(CalDAVSourceTest, SwitchedOffSendsNothingAndSleepsTheBaseInterval) {
    setAutopilotEnabled(false);
    EXPECT_DOUBLE_EQ(source->tick(), 30.0);
    EXPECT_EQ(requestCount(), 0U);
    EXPECT_TRUE(drained().empty());
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(CalDAVSourceTest, AMissingPasswordPausesUntilOneIsStored) {
    keychain->remove(std::string(kPasswordRef));
    EXPECT_DOUBLE_EQ(source->tick(), 30.0);
    const auto warnings = log->lines();
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(
        warnings[0],
        "WARN [Autopilot] Autopilot calendar sync failed: CalDAV URL, username, calendar ID, or password "
        "is missing. Pausing automatic calendar checks for 15 minutes.");
    EXPECT_TRUE(drained().empty());

    // The loop keeps waking every base interval but asks nothing during the pause.
    for (int poll = 0; poll < 5; ++poll) {
        clock->advance(30s);
        EXPECT_DOUBLE_EQ(source->tick(), 30.0);
    }
    EXPECT_EQ(requestCount(), 0U);
    EXPECT_EQ(log->lines().size(), 1U);

    // A stored password changes the signature: the next poll fetches.
    keychain->save(std::string(kPasswordRef), "secret");
    transport->enqueue(207, reportReply({}));
    clock->advance(30s);
    source->tick();
    EXPECT_EQ(requestCount(), 1U);
    EXPECT_EQ(drained(), std::vector<std::string>{"refreshed:0"});
}

TEST_F(CalDAVSourceTest, RefusalsAreLoggedOncePerDistinctText) {
    transport->enqueue(401, "no");
    source->tick();
    // The pause holds for 15 minutes, then the same refusal renews it without a second line.
    clock->advance(899s);
    source->tick();
    EXPECT_EQ(requestCount(), 1U);
    clock->advance(1s);
    transport->enqueue(401, "no");
    source->tick();
    EXPECT_EQ(requestCount(), 2U);
    EXPECT_EQ(log->containing("HTTP 401").size(), 1U);
    EXPECT_EQ(log->containing("Autopilot calendar sync failed: The server refused the user name or password "
                              "(HTTP 401). Pausing automatic calendar checks for 15 minutes.")
                  .size(),
              1U);
    // A different refusal is a different text: logged again.
    clock->advance(900s);
    // A 403 has the account's calendars asked where the chosen one lives (two PROPFINDs, refused).
    for (int i = 0; i < 3; ++i) transport->enqueue(403, "no");
    source->tick();
    EXPECT_EQ(requestCount(), 3U);
    EXPECT_EQ(log->containing("HTTP 403").size(), 1U);
    EXPECT_EQ(log->lines().size(), 2U);
    EXPECT_TRUE(drained().empty());
    // The password is never part of a line.
    for (const auto& line : log->lines()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST_F(CalDAVSourceTest, AServerErrorIsReportedWithoutAPauseAndNotRepeatedWhileCached) {
    transport->enqueue(500, "oops");
    EXPECT_DOUBLE_EQ(source->tick(), 30.0);
    EXPECT_EQ(drained(), std::vector<std::string>{"failed:CalDAV request failed with HTTP 500."});
    EXPECT_TRUE(log->lines().empty());

    // Within the cache's 30 s the failure is repeated silently; after it the server is asked again.
    clock->advance(10s);
    source->tick();
    EXPECT_EQ(requestCount(), 1U);
    EXPECT_TRUE(drained().empty());
    clock->advance(25s);
    transport->enqueue(207, reportReply({}));
    source->tick();
    EXPECT_EQ(requestCount(), 2U);
    EXPECT_EQ(drained(), std::vector<std::string>{"refreshed:0"});
}

TEST_F(CalDAVSourceTest, ASuccessEndsAPauseWhoseSettingsChanged) {
    transport->enqueue(401, "no");
    source->tick();
    auto value = settings->load(*log);
    auto calDAV = calDAVSettings(value.automation);
    calDAV.config.username = "alice2";
    setCalDAVSettings(value.automation, calDAV);
    settings->save(value);
    transport->enqueue(207, reportReply({}));
    clock->advance(30s);
    source->tick();
    EXPECT_EQ(drained(), std::vector<std::string>{"refreshed:0"});
    // The pause is gone: the same refusal later is logged afresh.
    clock->advance(60s);
    transport->enqueue(401, "no");
    source->tick();
    EXPECT_EQ(log->containing("HTTP 401").size(), 2U);
}

TEST_F(CalDAVSourceTest, AsksForTheHourBehindAndTheDayAhead) {
    transport->enqueue(207, reportReply({}));
    source->tick();
    ASSERT_EQ(requestCount(), 1U);
    const auto request = transport->requests()[0];
    EXPECT_EQ(request.method, "REPORT");
    // Widened by the largest zone offset on each side, as the server reads dates and floating times
    // as UTC, and at the start by a day more (an all-day event that ends where it starts).
    EXPECT_EQ(request.body,
              CalDAVCalendarService::calendarQueryBody(at(11) - hours(14 + 24), at(12) + hours(24 + 14)));
}

TEST_F(CalDAVSourceTest, SleepsUntilTheNextMomentADecisionCanChange) {
    // A meeting from 12:02 to 12:30: with a 30 s lead it becomes a candidate at 12:01:30.
    transport->enqueue(207, reportReply({{"standup", at(12, 2), at(12, 30)}}));
    EXPECT_DOUBLE_EQ(source->tick(), 90.0 - 60.0);  // base interval 30 s wins
    auto value = settings->load(*log);
    auto autopilot = calendarAutopilotSettings(value.automation);
    autopilot.pollIntervalSec = 600;
    setCalendarAutopilotSettings(value.automation, autopilot);
    settings->save(value);
    clock->advance(60s);  // 12:01:00, past the cache
    transport->enqueue(207, reportReply({{"standup", at(12, 2), at(12, 30)}}));
    EXPECT_DOUBLE_EQ(source->tick(), 30.0);  // until 12:01:30
    EXPECT_EQ(drained(), (std::vector<std::string>{"refreshed:1", "refreshed:1"}));
}

// A calendar recording past its scheduled stop must still stop when the calendar cannot be
// read: every poll without fresh events sends a stop check, and no sleep outlasts the stop.
TEST_F(CalDAVSourceTest, ACalendarRecordingIsCheckedForItsStopWhateverTheFetchGives) {
    RecordingSession calendarRecording;
    calendarRecording.jobId = "job";
    calendarRecording.source = "calendar";
    calendarRecording.autoStopAt = at(12, 0, 10);
    session = calendarRecording;

    transport->enqueue(HTTPTransportError(HTTPTransportError::Reason::cannotConnect, "unreachable"));
    EXPECT_DOUBLE_EQ(source->tick(), 10.0);
    const auto afterNetworkLoss = drained();
    ASSERT_EQ(afterNetworkLoss.size(), 2U);
    EXPECT_EQ(afterNetworkLoss[1], "stop-check");

    clock->advance(15s);  // past the stop; the failure is still cached
    EXPECT_DOUBLE_EQ(source->tick(), 30.0);
    EXPECT_EQ(drained(), std::vector<std::string>{"stop-check"});

    transport->enqueue(401, "no");
    clock->advance(60s);
    source->tick();
    EXPECT_EQ(drained(), std::vector<std::string>{"stop-check"});
    clock->advance(30s);
    source->tick();  // during the pause
    EXPECT_EQ(drained(), std::vector<std::string>{"stop-check"});

    setAutopilotEnabled(false);
    source->tick();
    EXPECT_EQ(drained(), std::vector<std::string>{"stop-check"});

    // Another source's recording is none of the calendar's business.
    session->source = "manual";
    source->tick();
    EXPECT_TRUE(drained().empty());
}

TEST_F(CalDAVSourceTest, TheSignatureNamesTheSettingsAndOnlyAHashOfThePassword) {
    const auto value = settings->load(*log);
    const auto signature =
        CalDAVAutomationSource::calendarSyncSettingsSignature(value, std::string("secret"));
    EXPECT_EQ(signature.find("secret"), std::string::npos);
    EXPECT_EQ(signature.substr(0, signature.rfind('\n')),
              "http://127.0.0.1:5232/dav/calendars/alice/work/\nalice\nwork\ncaldav-password");
    EXPECT_NE(signature, CalDAVAutomationSource::calendarSyncSettingsSignature(value, std::string("other")));
    EXPECT_EQ(CalDAVAutomationSource::calendarSyncSettingsSignature(value, std::nullopt)
                  .substr(signature.rfind('\n')),
              "\n0");
}

TEST_F(CalDAVSourceTest, OneLoopThatStopsDuringItsSleep) {
    setAutopilotEnabled(false);
    std::mutex mutex;
    std::condition_variable_any changed;
    int sleeps = 0;
    source = std::make_shared<CalDAVAutomationSource>(
        settings, keychain, calendar, log, [this] { return session; },
        [&](std::uint64_t nanoseconds, std::stop_token stop) {
            EXPECT_EQ(nanoseconds, 30'000'000'000ULL);
            {
                std::lock_guard lock(mutex);
                ++sleeps;
            }
            changed.notify_all();
            std::unique_lock lock(mutex);
            changed.wait(lock, stop, [] { return false; });
            return false;
        },
        clock);
    source->start();
    source->start();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sleeps >= 1; });
    }
    source->stop();
    EXPECT_EQ(sleeps, 1);
    source->stop();
}

TEST(CalDAVModuleTest, DescribesTheSourceAndBuildsItIdle) {
    const auto transport = std::make_shared<test::FakeHTTPTransport>();
    const CalDAVModule module(std::make_shared<CalDAVCalendarService>(transport));
    EXPECT_EQ(module.id(), AutomationSourceID::calDAV);
    EXPECT_EQ(module.title(), "CalDAV");
    EXPECT_EQ(module.systemImage(), "calendar.badge.clock");
    EXPECT_FALSE(module.hasSettingsView());

    auto first = module.defaultConfiguration();
    auto second = module.defaultConfiguration();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.id, Unicode::lowercased(first.id));
    second.id = first.id;
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.enabled);
    EXPECT_TRUE(first.payload.empty());

    AutomationSourceConfiguration odd;
    odd.enabled = false;
    odd.payload["anything"] = ConfigurationPayloadValue(std::string("kept"));
    EXPECT_EQ(module.normalize(odd), odd);

    test::TempDir home;
    AutomationRuntimeContext context;
    context.appSettingsStore = std::make_shared<test::InMemorySettingsStore>();
    context.keychainStore = std::make_shared<InMemorySecretStore>();
    context.loggingService = std::make_shared<test::CapturingLog>(home.path());
    context.sleep = [](std::uint64_t, std::stop_token) { return true; };
    const auto source = module.makeSource(context);
    EXPECT_EQ(source->id(), AutomationSourceID::calDAV);
    EXPECT_NE(std::dynamic_pointer_cast<CalDAVAutomationSource>(source), nullptr);
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_NE(module.makeDiagnostics({context.appSettingsStore, context.keychainStore}), nullptr);
}

}  // namespace
}  // namespace corvane
