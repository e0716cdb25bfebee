/*
 * Decides whether a settings value is acceptable and returns the first reason against it, or
 * nothing. The checks run in a fixed order: the local API's host and port, payloads that do not
 * decode, the storage root, number ranges, provider ids and text lengths. Most of them compare
 * with the stored settings first, so an out-of-range number that was already there does not block
 * an unrelated change; without stored settings that exemption falls away. A refusal keeps its
 * message with placeholders, which its own methods fill in.
 */
#include "automation/SettingsValidation.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;

// Marks where a message takes its field name; the messages in `settingsRefusal` must spell it the
// same way.
constexpr std::string_view kFieldPlaceholder = "%@";

// Counts characters rather than bytes, so the limit is the same for every script: "é" is the bytes
// C3 A9, of which only C3 is counted, giving 1.
std::size_t codePointCount(std::string_view utf8) {
    // Every byte but a continuation byte starts a code point.
    return static_cast<std::size_t>(
        std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first text under `value` longer than the limit, passing texts equal to the one at the same
// place of `stored`.
bool holdsLongText(const json& value, const json* stored) {
    // Finds the stored counterpart of a child, by index in an array and by key in an object. Null
    // means there is none, or that the stored value has another shape; the child is then measured
    // as new.
    const auto storedMember = [stored](const auto& key) -> const json* {
        if (!stored) return nullptr;
        if constexpr (std::is_integral_v<std::decay_t<decltype(key)>>) {
            return stored->is_array() && key < stored->size() ? &(*stored)[key] : nullptr;
        } else {
            if (!stored->is_object()) return nullptr;
            const auto found = stored->find(key);
            return found != stored->end() ? &*found : nullptr;
        }
    };
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // An unchanged text passes whatever its length, so settings that already hold a long one
        // can still be saved.
        if (stored && stored->is_string() && stored->get_ref<const std::string&>() == text) return false;
        return codePointCount(text) > kMaximumSettingsTextLength;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (holdsLongText(value[i], storedMember(i))) return true;
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // Keys are texts a file or a request chose too.
            if (codePointCount(key) > kMaximumSettingsTextLength) return true;
            if (holdsLongText(member, storedMember(key))) return true;
        }
    }
    return false;
}

// With nothing stored, a value counts as changed and is therefore checked.
template <typename T>
bool changed(const T& value, const std::optional<T>& stored) {
    return !stored || value != *stored;
}

template <typename Typed>
bool decodes(const ConfigurationPayload& payload) {
    return ConfigurationPayloadCodec::tryDecode<Typed>(payload).has_value();
}

// A payload its reader cannot decode is read as the defaults, silently switching the source or
// the autopilot off: refused, with the name of the settings it holds.
template <typename Entry>
const char* undecodablePayload(const std::vector<Entry>& entries, const AppSettings* stored,
                               std::vector<Entry> AutomationSettings::*list) {
    // An entry is skipped only when a stored one has both its id and its payload; a new payload
    // under an old id is decoded. The returned name is a literal, so it outlives the call, and
    // null means no entry was refused.
    for (const Entry& entry : entries) {
        const bool wasStored = stored && std::ranges::any_of(stored->automation.*list, [&](const Entry& e) {
                                   return e.id == entry.id && e.payload == entry.payload;
                               });
        if (wasStored) continue;
        if constexpr (std::is_same_v<Entry, AutomationRuleConfiguration>) {
            if (!decodes<AutopilotSettings>(entry.payload)) return "Calendar Autopilot Settings";
        } else {
            // A new source needs its own case here, or its payloads pass without being decoded.
            switch (entry.source) {
                case AutomationSourceID::calDAV:
                    if (!decodes<CalDAVAutomationSettings>(entry.payload)) return "CalDAV calendar";
                    break;
                case AutomationSourceID::localHTTPAPI:
                    if (!decodes<LocalHTTPAPISettings>(entry.payload)) return "Local HTTP API";
                    break;
                case AutomationSourceID::windowObserver:
                    if (!decodes<WindowObserverConfig>(entry.payload)) return "Window Observer";
                    break;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Puts the field name in first and the limits after it. With field "Start before", minimum 1 and
// maximum 9, "%@ must be between {min} and {max}." becomes "Start before must be between 1 and 9."
std::string SettingsRefusal::text() const {
    std::string english = message;
    if (const auto at = english.find(kFieldPlaceholder); at != std::string::npos)
        english.replace(at, kFieldPlaceholder.size(), field);
    return withRange(std::move(english));
}

// Replaces the first occurrence of each mark; a text without them comes back unchanged.
std::string SettingsRefusal::withRange(std::string text) const {
    for (const auto& [placeholder, value] :
         {std::pair{std::string_view("{min}"), minimum}, std::pair{std::string_view("{max}"), maximum}}) {
        if (const auto at = text.find(placeholder); at != std::string::npos)
            text.replace(at, placeholder.size(), std::to_string(value));
    }
    return text;
}

// The length is taken in bytes, which equals characters here because any byte outside the listed
// ASCII ranges fails. "my-key_1" passes; "a b" and an empty id do not.
bool isValidSettingsEntryID(std::string_view id) {
    return !id.empty() && id.size() <= kMaximumEntryIDLength && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

std::optional<SettingsRefusal> settingsRefusal(const AppSettings& settings, const AppSettings* stored) {
    // Reads a value from the stored settings, or gives nothing when there are none, so the readers
    // passed in never meet a null pointer.
    const auto storedValue =
        [stored](const auto& read) -> std::optional<std::decay_t<decltype(read(*stored))>> {
        if (!stored) return std::nullopt;
        return read(*stored);
    };

    // A payload that does not decode reads as the defaults, whose host and port pass the next two
    // checks; `undecodablePayload` is what refuses it.
    const LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
    const auto storedAPI =
        storedValue([](const AppSettings& s) { return localHTTPAPISettings(s.automation); });
    // The view covers a whole literal, so `data()` is null-terminated.
    if (changed(api.bindHost, storedAPI ? std::optional(storedAPI->bindHost) : std::nullopt) &&
        !isLoopbackBindHost(api.bindHost))
        return SettingsRefusal{kLoopbackBindHostRequired.data(), {}};
    // A stored port of 70000 that stays 70000 passes, while changing it to 70001 is refused.
    if (changed(api.port, storedAPI ? std::optional(storedAPI->port) : std::nullopt) &&
        (api.port < 1 || api.port > 65535))
        return SettingsRefusal{"Local HTTP API port must be between 1 and 65535.", {}};

    for (const char* field :
         {undecodablePayload(settings.automation.sources, stored, &AutomationSettings::sources),
          undecodablePayload(settings.automation.rules, stored, &AutomationSettings::rules)}) {
        if (field) return SettingsRefusal{"%@ holds a value of the wrong type.", field};
    }

    // No folder is derived from it: only the default or the value already stored is carried.
    const std::string& root = settings.application.storageRoot;
    if (root != ApplicationSettings{}.storageRoot && (!stored || root != stored->application.storageRoot))
        return SettingsRefusal{"The storage root cannot be changed.", {}};

    // One row per limited number, so a new limit needs only another row. An empty `stored` makes
    // the range apply.
    struct Number {
        std::int64_t value;
        std::optional<std::int64_t> stored;
        SettingsRange range;
        const char* field;
    };
    const AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
    const auto storedAutopilot =
        storedValue([](const AppSettings& s) { return calendarAutopilotSettings(s.automation); });
    const auto storedOf = [&](std::int64_t AutopilotSettings::*member) {
        return storedAutopilot ? std::optional((*storedAutopilot).*member) : std::nullopt;
    };
    for (const Number& number : {
             Number{settings.application.jobsHistoryLimit,
                    storedValue([](const AppSettings& s) { return s.application.jobsHistoryLimit; }),
                    kJobsHistoryLimitRange, "Jobs history limit"},
             Number{settings.summary.retryCount,
                    storedValue([](const AppSettings& s) { return s.summary.retryCount; }),
                    kSummaryRetryCountRange, "Summary retry count"},
             Number{settings.summary.timeoutSec,
                    storedValue([](const AppSettings& s) { return s.summary.timeoutSec; }),
                    kSummaryTimeoutRange, "Summary time-out"},
             Number{autopilot.startLeadSec, storedOf(&AutopilotSettings::startLeadSec),
                    autopilotStartLeadRange, "Start before"},
             Number{autopilot.stopGraceSec, storedOf(&AutopilotSettings::stopGraceSec),
                    autopilotStopGraceRange, "Stop after"},
             Number{autopilot.preEndNotificationSec, storedOf(&AutopilotSettings::preEndNotificationSec),
                    autopilotPreEndNotificationRange, "Pre-end warning"},
             Number{autopilot.pollIntervalSec, storedOf(&AutopilotSettings::pollIntervalSec),
                    autopilotPollIntervalRange, "Check every"},
         }) {
        // Both ends of the range are allowed.
        if (changed(number.value, number.stored) &&
            (number.value < number.range.minimum || number.value > number.range.maximum))
            return SettingsRefusal{"%@ must be between {min} and {max}.", number.field, number.range.minimum,
                                   number.range.maximum};
    }

    for (const auto& entry : settings.summary.providers) {
        // Only the id is compared, so a stored provider keeps an id of any form while its other
        // fields change.
        const bool wasStored = stored && std::ranges::any_of(stored->summary.providers,
                                                             [&](const auto& e) { return e.id == entry.id; });
        if (!wasStored && !isValidSettingsEntryID(entry.id))
            return SettingsRefusal{
                "A summary provider id may hold only letters, digits, \"-\" and \"_\", at most 64 of them.",
                {}};
    }

    // Both values are turned into JSON so that one walk reaches their texts and pairs them by
    // place. Without stored settings the second document is null and `storedAt` finds nothing in
    // it.
    const json document = settings;
    const json storedDocument = stored ? json(*stored) : json();
    const auto storedAt = [&](const char* group, const char* key = nullptr) -> const json* {
        const auto found = storedDocument.is_object() ? storedDocument.find(group) : storedDocument.end();
        if (found == storedDocument.end()) return nullptr;
        if (!key) return &*found;
        const auto member = found->find(key);
        return member != found->end() ? &*member : nullptr;
    };
    const char* tooLong = "%@ is longer than 20,000 characters.";
    // Checked ahead of its group, so the refusal names this field and not just "Summary".
    if (holdsLongText(document.at("summary").at("speakerContext"), storedAt("summary", "speakerContext")))
        return SettingsRefusal{tooLong, "Speaker context"};
    for (const auto& [group, field] :
         {std::pair{"summary", "Summary"}, std::pair{"application", "App"},
          std::pair{"recording", "Recording"}, std::pair{"transcription", "Transcription"},
          std::pair{"automation", "Automation"}}) {
        if (holdsLongText(document.at(group), storedAt(group))) return SettingsRefusal{tooLong, field};
    }
    return std::nullopt;
}

}  // namespace corvane
