/*
 * Builds the default automation entries, looks entries up, changes them and keeps both lists
 * complete. The other operations rest on the default builders: lookups fall back on them, updates
 * start from them when an entry is absent, and normalization appends them. Updates and the JSON
 * reader end in normalization, which makes up for entries that the input lacked or that a change
 * turned into another kind. Sources are matched by source and rules by kind, and lookups and
 * updates take the first match; the entry's own id plays no part.
 */
#include "core/settings/AutomationSettings.hpp"

#include <algorithm>

#include "core/common/JsonRead.hpp"

namespace corvane {

// Order and coverage come from allAutomationSourceIDs, so a source left out there would get no
// default entry and normalizedSources would not fill it in.
std::vector<AutomationSourceConfiguration> AutomationSettings::defaultSources() {
    std::vector<AutomationSourceConfiguration> out;
    for (const auto source : allAutomationSourceIDs) out.push_back(defaultSourceConfiguration(source));
    return out;
}

std::vector<AutomationRuleConfiguration> AutomationSettings::defaultRules() {
    std::vector<AutomationRuleConfiguration> out;
    for (const auto kind : allAutomationRuleKinds) out.push_back(defaultRuleConfiguration(kind));
    return out;
}

// The static is set on the first call and then shared, so two default window observer entries have
// their own entry ids but the same rule id inside their payloads.
const std::string& AutomationSettings::defaultWindowObserverRuleID() {
    static const std::string id = makeLowercaseUUID();
    return id;
}

AutomationSourceConfiguration AutomationSettings::defaultSourceConfiguration(AutomationSourceID source) {
    AutomationSourceConfiguration entry;
    entry.source = source;
    // A new entry starts enabled, so this line is what keeps the flag in step with the payload's
    // own false.
    entry.enabled = false;
    switch (source) {
        case AutomationSourceID::calDAV:
            entry.payload = {
                {"enabled", false},
                {"name", ""},
                {"config", ConfigurationPayload{{"url", ""}, {"username", ""}, {"password", ""}}}};
            break;
        case AutomationSourceID::localHTTPAPI:
            // Whole numbers such as the port are held as int64, the case the JSON reader also
            // picks for them, so the payload still compares equal after being written and read
            // back.
            entry.payload = {{"enabled", false}, {"bindHost", "127.0.0.1"}, {"port", 47823}, {"apiKey", ""}};
            break;
        // The rule is on although the source is off, so enabling the source does not also require
        // enabling this rule.
        case AutomationSourceID::windowObserver: {
            const ConfigurationPayload zoomRule{{"id", defaultWindowObserverRuleID()},
                                                {"enabled", true},
                                                {"name", "Zoom"},
                                                {"applicationPattern", "zoom"},
                                                {"titlePattern", ""}};
            entry.payload = {{"enabled", false},
                             {"actionMode", "record_and_notify"},
                             {"scope", "active_application"},
                             {"stableMatchSec", 8},
                             {"pollIntervalSec", 30},
                             {"rules", ConfigurationPayloadValue::Array{zoomRule}}};
            break;
        }
    }
    return entry;
}

// The kind is copied into the entry but does not select the payload; a kind with other settings
// would need its own branch, as the sources have.
AutomationRuleConfiguration AutomationSettings::defaultRuleConfiguration(AutomationRuleKind kind) {
    AutomationRuleConfiguration entry;
    entry.kind = kind;
    entry.source = AutomationSourceID::calDAV;
    entry.enabled = false;
    entry.payload = {{"enabled", false},
                     {"filter", "meeting_url_or_multiparticipant"},
                     {"startLeadSec", 30},
                     {"stopGraceSec", 60},
                     {"preEndNotificationSec", 120},
                     {"muteMicrophone", false},
                     {"participantCountMode", "calendar"},
                     {"participantCount", 2},
                     {"pollIntervalSec", 30}};
    return entry;
}

// Only the source is compared. Two window_observer entries give those two followed by default
// caldav and local_http_api entries, four in all; an empty list gives the full default set.
std::vector<AutomationSourceConfiguration> AutomationSettings::normalizedSources(
    std::vector<AutomationSourceConfiguration> sources) {
    for (auto& fallback : defaultSources()) {
        const bool present = std::any_of(sources.begin(), sources.end(),
                                         [&](const auto& entry) { return entry.source == fallback.source; });
        if (!present) sources.push_back(std::move(fallback));
    }
    return sources;
}

std::vector<AutomationRuleConfiguration> AutomationSettings::normalizedRules(
    std::vector<AutomationRuleConfiguration> rules) {
    for (auto& fallback : defaultRules()) {
        const bool present = std::any_of(rules.begin(), rules.end(),
                                         [&](const auto& entry) { return entry.kind == fallback.kind; });
        if (!present) rules.push_back(std::move(fallback));
    }
    return rules;
}

// The result is a copy, so editing it leaves the settings alone; updateSourceConfiguration is the
// way to change them.
AutomationSourceConfiguration AutomationSettings::sourceConfiguration(AutomationSourceID source) const {
    const auto it =
        std::find_if(sources.begin(), sources.end(), [&](const auto& e) { return e.source == source; });
    if (it != sources.end()) return *it;
    return defaultSourceConfiguration(source);
}

void AutomationSettings::updateSourceConfiguration(
    AutomationSourceID source, const std::function<void(AutomationSourceConfiguration&)>& change) {
    const auto it =
        std::find_if(sources.begin(), sources.end(), [&](const auto& e) { return e.source == source; });
    if (it != sources.end()) {
        // The change works on a copy that is written back after it returns, so a change that
        // throws leaves the list as it was. It must not add to or remove from `sources` itself,
        // because the iterator is used again afterwards.
        auto entry = *it;
        change(entry);
        *it = std::move(entry);
    } else {
        auto entry = defaultSourceConfiguration(source);
        change(entry);
        sources.push_back(std::move(entry));
    }
    // The change may have altered the source: if the only caldav entry became window_observer, a
    // default caldav entry is appended here.
    sources = normalizedSources(std::move(sources));
}

AutomationRuleConfiguration AutomationSettings::ruleConfiguration(AutomationRuleKind kind) const {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& e) { return e.kind == kind; });
    if (it != rules.end()) return *it;
    return defaultRuleConfiguration(kind);
}

// Follows the same steps as updateSourceConfiguration, with the kind as the key, so the same
// limits hold for the change.
void AutomationSettings::updateRuleConfiguration(
    AutomationRuleKind kind, const std::function<void(AutomationRuleConfiguration&)>& change) {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& e) { return e.kind == kind; });
    if (it != rules.end()) {
        auto entry = *it;
        change(entry);
        *it = std::move(entry);
    } else {
        auto entry = defaultRuleConfiguration(kind);
        change(entry);
        rules.push_back(std::move(entry));
    }
    rules = normalizedRules(std::move(rules));
}

void to_json(nlohmann::json& j, const AutomationSettings& settings) {
    j = nlohmann::json{
        {"enabled", settings.enabled}, {"sources", settings.sources}, {"rules", settings.rules}};
}

void from_json(const nlohmann::json& j, AutomationSettings& settings) {
    requireObject(j);
    readField(j, "enabled", settings.enabled);
    readField(j, "sources", settings.sources);
    readField(j, "rules", settings.rules);
    // Completed after the reads, so a list that comes out empty or partial still ends with an
    // entry for each source.
    settings.sources = AutomationSettings::normalizedSources(std::move(settings.sources));
    settings.rules = AutomationSettings::normalizedRules(std::move(settings.rules));
}

}  // namespace corvane
