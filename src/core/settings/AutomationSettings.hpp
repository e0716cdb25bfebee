#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/settings/AutomationRuleConfiguration.hpp"
#include "core/settings/AutomationSourceConfiguration.hpp"

namespace corvane {

// The automation group: one entry per source and the rules. Lists read from JSON or changed
// through the operations below always hold an entry for every source id and at least one rule.
struct AutomationSettings {
    bool enabled = false;
    std::vector<AutomationSourceConfiguration> sources = defaultSources();
    std::vector<AutomationRuleConfiguration> rules = defaultRules();

    // Fresh default entries (new ids) in the fixed order caldav, local_http_api, window_observer.
    // Their payloads are what each source's typed settings write by default; the sources'
    // typed views (in their own folders) read and write these entries.
    static std::vector<AutomationSourceConfiguration> defaultSources();
    static std::vector<AutomationRuleConfiguration> defaultRules();
    static AutomationSourceConfiguration defaultSourceConfiguration(AutomationSourceID source);
    static AutomationRuleConfiguration defaultRuleConfiguration(AutomationRuleKind kind);
    // The id of the window observer's default rule, drawn once per run like the other ids
    // of the default settings.
    static const std::string& defaultWindowObserverRuleID();

    // The list kept as it is (order, duplicates, contents) with a default entry appended for
    // every source id it lacks.
    static std::vector<AutomationSourceConfiguration> normalizedSources(
        std::vector<AutomationSourceConfiguration> sources);
    static std::vector<AutomationRuleConfiguration> normalizedRules(
        std::vector<AutomationRuleConfiguration> rules);

    // The first entry of that source, else a new default one; the list is not changed.
    AutomationSourceConfiguration sourceConfiguration(AutomationSourceID source) const;
    // Changes the first entry of that source in place, or a default one that is then appended;
    // the list is normalized afterwards. The change may alter any field and is not checked.
    void updateSourceConfiguration(AutomationSourceID source,
                                   const std::function<void(AutomationSourceConfiguration&)>& change);
    AutomationRuleConfiguration ruleConfiguration(AutomationRuleKind kind) const;
    void updateRuleConfiguration(AutomationRuleKind kind,
                                 const std::function<void(AutomationRuleConfiguration&)>& change);

    bool operator==(const AutomationSettings&) const = default;
};

void to_json(nlohmann::json& j, const AutomationSettings& settings);
// Reads the three members, then completes both lists.
void from_json(const nlohmann::json& j, AutomationSettings& settings);

}  // namespace corvane
