#pragma once
// Calendar events, settings, the calendar autopilot's services and a readable form of action
// lists for the automation tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "automation/AutomationAction.hpp"
#include "automation/AutomationSource.hpp"
#include "automation/CalendarAutopilotSettings.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalendarEvent.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/settings/AppSettings.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/FakeHTTPTransport.hpp"
#include "support/FakeTime.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

using Instant = std::chrono::system_clock::time_point;

// An event from `start` to `end`; by default it qualifies (a meeting link and two people).
inline CalendarEvent calendarEvent(const std::string& uid, Instant start, Instant end,
                                   std::int64_t participants = 2, bool meetingURL = true) {
    CalendarEvent event;
    event.uid = uid;
    event.originalUID = uid;
    event.calendarName = "work";
    event.title = "Meeting " + uid;
    event.startAt = start;
    event.endAt = end;
    event.timeZone = "UTC";
    event.participantCount = participants;
    event.hasMeetingURL = meetingURL;
    return event;
}

inline AppSettings autopilotSettings(const std::string& filter = "meeting_url_or_multiparticipant",
                                     std::int64_t pollIntervalSec = 30, bool muteMicrophone = false) {
    AppSettings settings;
    AutopilotSettings autopilot;
    autopilot.enabled = true;
    autopilot.filter = filter;
    autopilot.pollIntervalSec = pollIntervalSec;
    autopilot.muteMicrophone = muteMicrophone;
    setCalendarAutopilotSettings(settings.automation, autopilot);
    return settings;
}

// What a test of the calendar autopilot stands on: a manual clock at `now`, a scripted CalDAV
// server behind the calendar service, settings in memory under which the autopilot polls
// alice's "work" calendar with the password stored under `passwordReference`, an empty
// keychain, and a log that keeps its lines.
struct CalendarAutopilotRig {
    CalendarAutopilotRig(Instant now, const std::optional<std::string>& passwordReference)
        : clock(std::make_shared<ManualClock>(now)) {
        AppSettings value = AppSettings::defaultSettings();
        enableCalendarAutopilot(value, "http://127.0.0.1:5232/dav/calendars/alice/work/", passwordReference);
        settings->save(value);
    }

    TempDir home;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    std::shared_ptr<CalDAVCalendarService> calendar =
        std::make_shared<CalDAVCalendarService>(transport, std::make_shared<CalendarFetchCoordinator>(clock));
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<CapturingLog> log = std::make_shared<CapturingLog>(home.path());
};

// One line per action, so that a whole decision compares as one list.
inline std::vector<std::string> describe(const std::vector<AutomationAction>& actions) {
    using A = AutomationAction;
    std::vector<std::string> lines;
    for (const auto& action : actions) {
        lines.push_back(std::visit(
            [](const auto& a) -> std::string {
                using Kind = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<Kind, A::StartCalendarRecording>) {
                    return "start " + a.event.uid +
                           (a.systemSpeakersOverride
                                ? " speakers=" + std::to_string(*a.systemSpeakersOverride)
                                : "");
                } else if constexpr (std::is_same_v<Kind, A::StartWindowRecording>) {
                    return "start window " + a.match.recordingTitle();
                } else if constexpr (std::is_same_v<Kind, A::NotifyWindowMatch>) {
                    return "notify " + a.match.recordingTitle();
                } else if constexpr (std::is_same_v<Kind, A::StopCalendarRecording>) {
                    return "stop " + a.session.jobId + ": " + a.reason;
                } else if constexpr (std::is_same_v<Kind, A::Skip>) {
                    return "skip " + a.reason;
                } else {
                    return "log " + std::string(toString(a.level)) + " " + a.message;
                }
            },
            action.value));
    }
    return lines;
}

// A source driven by the test: it yields what the test tells it to and notes its start and stop
// (with `name`) in a shared list.
class ScriptedSource final : public AutomationSource {
  public:
    ScriptedSource(AutomationSourceID id, std::string name, std::shared_ptr<std::vector<std::string>> calls,
                   std::shared_ptr<std::mutex> callsMutex)
        : id_(id), name_(std::move(name)), calls_(std::move(calls)), callsMutex_(std::move(callsMutex)) {}

    AutomationSourceID id() const override { return id_; }
    std::shared_ptr<AutomationEventStream> events() const override { return events_; }
    void start() override {
        note("start");
        if (onStart) onStart();
    }
    void stop() override {
        note("stop");
        if (onStop) onStop();
    }
    void emit(AutomationEventKind::Value kind) { events_->yield(AutomationEvent(id_, {std::move(kind)})); }

    std::function<void()> onStart;
    std::function<void()> onStop;

  private:
    void note(const std::string& what) {
        std::lock_guard lock(*callsMutex_);
        calls_->push_back(name_ + ":" + what);
    }

    const AutomationSourceID id_;
    const std::string name_;
    const std::shared_ptr<std::vector<std::string>> calls_;
    const std::shared_ptr<std::mutex> callsMutex_;
    const std::shared_ptr<AutomationEventStream> events_ = std::make_shared<AutomationEventStream>();
};

}  // namespace corvane::test
