#pragma once
// The settings under which the calendar autopilot polls alice's "work" calendar at `url`, and a
// calendar by that name on a real Radicale.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/settings/AppSettings.hpp"
#include "support/RadicaleServer.hpp"

namespace corvane::test {

inline void enableCalendarAutopilot(AppSettings& settings, const std::string& url,
                                    const std::optional<std::string>& passwordKeychainRef,
                                    const std::function<void(AutopilotSettings&)>& adjust = {}) {
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.enabled = true;
    calDAV.config.url = url;
    calDAV.config.username = "alice";
    calDAV.name = "work";
    calDAV.passwordKeychainRef = passwordKeychainRef;
    setCalDAVSettings(settings.automation, calDAV);
    auto autopilot = calendarAutopilotSettings(settings.automation);
    autopilot.enabled = true;
    if (adjust) adjust(autopilot);
    setCalendarAutopilotSettings(settings.automation, autopilot);
}

// Makes /dav/calendars/alice/work/ and puts `ics` into it as one resource.
inline void putWorkCalendar(RadicaleServer& radicale, const std::string& ics) {
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
    ASSERT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/meeting.ics", ics), 201);
}

}  // namespace corvane::test
