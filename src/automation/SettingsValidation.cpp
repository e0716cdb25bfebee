#include "automation/SettingsValidation.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;

constexpr std::string_view kFieldPlaceholder = "%@";

std::size_t codePointCount(std::string_view utf8) {
    // Every byte but a continuation byte starts a code point.
    return static_cast<std::size_t>(
        std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first text under `value` longer than the limit, passing texts equal to the one at the same
// place of `stored`.
bool holdsLongText(const json& value, const json* stored) {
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

template <typename T>
bool changed(const T& value, const std::optional<T>& stored) {
    return !stored || value != *stored;
}

}  // namespace

std::string SettingsRefusal::text() const {
    std::string english = message;
    if (const auto at = english.find(kFieldPlaceholder); at != std::string::npos)
        english.replace(at, kFieldPlaceholder.size(), field);
    return english;
}

bool isValidSettingsEntryID(std::string_view id) {
    return !id.empty() && id.size() <= kMaximumEntryIDLength && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

std::optional<SettingsRefusal> settingsRefusal(const AppSettings& settings, const AppSettings* stored) {
    const auto storedValue =
        [stored](const auto& read) -> std::optional<std::decay_t<decltype(read(*stored))>> {
        if (!stored) return std::nullopt;
        return read(*stored);
    };

    const LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
    const auto storedAPI =
        storedValue([](const AppSettings& s) { return localHTTPAPISettings(s.automation); });
    if (changed(api.bindHost, storedAPI ? std::optional(storedAPI->bindHost) : std::nullopt) &&
        !isLoopbackBindHost(api.bindHost))
        return SettingsRefusal{kLoopbackBindHostRequired.data(), {}};
    if (changed(api.port, storedAPI ? std::optional(storedAPI->port) : std::nullopt) &&
        (api.port < 1 || api.port > 65535))
        return SettingsRefusal{"Local HTTP API port must be between 1 and 65535.", {}};

    struct Count {
        std::int64_t value;
        std::optional<std::int64_t> stored;
        std::int64_t minimum;
        const char* field;
    };
    for (const Count& count : {
             Count{settings.application.jobsHistoryLimit,
                   storedValue([](const AppSettings& s) { return s.application.jobsHistoryLimit; }), 1,
                   "Jobs history limit"},
             Count{settings.summary.retryCount,
                   storedValue([](const AppSettings& s) { return s.summary.retryCount; }), 0,
                   "Summary retry count"},
             Count{settings.summary.timeoutSec,
                   storedValue([](const AppSettings& s) { return s.summary.timeoutSec; }), 1,
                   "Summary time-out"},
         }) {
        if (changed(count.value, count.stored) && count.value < count.minimum)
            return SettingsRefusal{"%@ is out of range.", count.field};
    }

    for (const auto& entry : settings.summary.providers) {
        const bool wasStored = stored && std::ranges::any_of(stored->summary.providers,
                                                             [&](const auto& e) { return e.id == entry.id; });
        if (!wasStored && !isValidSettingsEntryID(entry.id))
            return SettingsRefusal{
                "A summary provider id may hold only letters, digits, \"-\" and \"_\", at most 64 of them.",
                {}};
    }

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
