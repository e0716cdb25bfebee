/*
 * Drives the settings check through a table of ranges, each paired with a setter that writes one
 * number into otherwise default settings. A value at either end must bring no refusal; a value one
 * step outside must bring one that names the field.
 */
#include "automation/SettingsValidation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/AutopilotSettings.hpp"

namespace corvane {
namespace {

// Every number the settings limit takes both ends of its own range and refuses one step past
// either: a bound written as "<=" or ">=" for "<" or ">" shows here.
TEST(SettingsValidation, EveryRangeTakesItsOwnEndsAndRefusesOneStepPast) {
    using Set = std::function<void(AppSettings&, std::int64_t)>;
    // Turns a pointer to a member into a setter. The autopilot settings are read out as a copy, so
    // the changed copy has to be written back to take effect.
    const auto autopilot = [](std::int64_t AutopilotSettings::*member) -> Set {
        return [member](AppSettings& settings, std::int64_t value) {
            auto copy = calendarAutopilotSettings(settings.automation);
            copy.*member = value;
            setCalendarAutopilotSettings(settings.automation, copy);
        };
    };
    struct Case {
        // The exact field name expected in the refusal; it is empty for the port, whose refusal
        // names no field.
        const char* field;
        SettingsRange range;
        Set set;
    };
    for (const Case& c : std::vector<Case>{
             {"Jobs history limit", kJobsHistoryLimitRange,
              [](AppSettings&s, std::int64_t v) { s.application.jobsHistoryLimit = v; }},
             {"Summary retry count", kSummaryRetryCountRange,
              [](AppSettings&s, std::int64_t v) { s.summary.retryCount = v; }},
             {"Summary time-out", kSummaryTimeoutRange,
              [](AppSettings&s, std::int64_t v) { s.summary.timeoutSec = v; }},
             {"Start before", autopilotStartLeadRange, autopilot(&AutopilotSettings::startLeadSec)},
             {"Stop after", autopilotStopGraceRange, autopilot(&AutopilotSettings::stopGraceSec)},
             {"Pre-end warning", autopilotPreEndNotificationRange,
              autopilot(&AutopilotSettings::preEndNotificationSec)},
             {"Check every", autopilotPollIntervalRange, autopilot(&AutopilotSettings::pollIntervalSec)},
             {"", SettingsRange{1, 65535},
              [](AppSettings&s, std::int64_t v) {
                  auto api = localHTTPAPISettings(s.automation);
                  api.port = v;
                  setLocalHTTPAPISettings(s.automation, api);
              }},
         }) {
        SCOPED_TRACE(*c.field ? c.field : "Local HTTP API port");
        // Fresh settings for each value keep an earlier one from causing the refusal. For the
        // port, 1 and 65535 pass here, and 0 and 65536 are refused below.
        for (const std::int64_t value : {c.range.minimum, c.range.maximum}) {
            AppSettings settings;
            c.set(settings, value);
            const auto refusal = settingsRefusal(settings);
            // The message is built only when the expectation fails, so an empty refusal is not
            // dereferenced.
            EXPECT_FALSE(refusal) << value << ": " << refusal->text();
        }
        for (const std::int64_t value : {c.range.minimum - 1, c.range.maximum + 1}) {
            AppSettings settings;
            c.set(settings, value);
            const auto refusal = settingsRefusal(settings);
            // This must be an ASSERT, since the next line dereferences the refusal.
            ASSERT_TRUE(refusal) << value;
            EXPECT_EQ(refusal->field, c.field);
        }
    }
}

}  // namespace
}  // namespace corvane
