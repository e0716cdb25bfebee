#pragma once
// The limits every way into the settings shares (the dashboard's save, an imported file, the
// local API's PUT /settings), with one message for each, so that no way stores what another
// refuses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/AutopilotSettings.hpp"
#include "core/common/Error.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

// A settings value refused by the limits below; what() is the message to show.
class SettingsValidationError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// The first value refused: a message (an English string table id) naming a field (another id,
// in place of the message's "%@"; empty when the message has none), and for a number the range
// it must keep (in place of "{min}" and "{max}").
struct SettingsRefusal {
    const char* message;
    std::string field;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;

    // English, as the local API answers; the dashboard shows both ids translated.
    std::string text() const;
    // The range put into a message already translated.
    std::string withRange(std::string message) const;
};

// The numbers the settings accept, whatever way they come in; the autopilot's times have theirs
// beside their settings.
using SettingsRange = AutopilotTimeRange;
inline constexpr SettingsRange kJobsHistoryLimitRange{1, 100000};
inline constexpr SettingsRange kSummaryRetryCountRange{0, 10};
inline constexpr SettingsRange kSummaryTimeoutRange{1, 86400};

// Characters (code points) a text of the settings may hold, a speaker context or a prompt
// included: enough for any real one, and far from what slows every reader down.
inline constexpr std::size_t kMaximumSettingsTextLength = 20000;
inline constexpr std::size_t kMaximumEntryIDLength = 64;

// An entry id becomes part of a secret store key: [A-Za-z0-9_-]{1,64}.
bool isValidSettingsEntryID(std::string_view id);

// Checks every text's length, the local API's port (1-65535) and bind host (loopback only),
// the numbers against their ranges above, the storage root (the default or the stored one: no
// folder is derived from it), the typed payloads of the automation entries and the summary
// provider ids. With `stored`, a value equal to the stored one passes, so that a value stored
// before these limits never blocks a change of something else.
std::optional<SettingsRefusal> settingsRefusal(const AppSettings& settings,
                                               const AppSettings* stored = nullptr);

}  // namespace corvane
