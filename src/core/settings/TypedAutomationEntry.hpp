#pragma once
// Why: every automation source and rule keeps its typed settings in an entry's open payload,
// so one pair of templates reads and writes them the same way for every kind and every caller.
#include "core/settings/AutomationSettings.hpp"
#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {

// The typed view of one kind of source entry. `Settings` is a JSON record with a `bool enabled`
// member, which every write copies into the entry. Reads take the whole payload, or
// `Settings{}` when it does not read; writes replace the payload whole. `normalize`, when
// given, is a member of `Settings` applied to what is read and to what is written.
template <typename Settings>
struct TypedSourceEntry {
    AutomationSourceID source;
    Settings (Settings::*normalize)() const = nullptr;

    // A new entry (a fresh id) holding `settings`.
    AutomationSourceConfiguration make(const Settings& settings = {}) const {
        AutomationSourceConfiguration entry;
        set(entry, settings);
        return entry;
    }
    Settings get(const AutomationSourceConfiguration& entry) const {
        return normalized(ConfigurationPayloadCodec::decode(entry.payload, Settings{}));
    }
    // Makes the entry one of this source, holding `settings`.
    void set(AutomationSourceConfiguration& entry, const Settings& settings) const {
        const Settings stored = normalized(settings);
        entry.source = source;
        entry.enabled = stored.enabled;
        entry.payload = ConfigurationPayloadCodec::encode(stored);
    }
    // The same through the first entry of this source in the automation group.
    Settings get(const AutomationSettings& automation) const {
        return get(automation.sourceConfiguration(source));
    }
    void set(AutomationSettings& automation, const Settings& settings) const {
        automation.updateSourceConfiguration(source, [&](auto& entry) { set(entry, settings); });
    }

  private:
    Settings normalized(const Settings& settings) const {
        return normalize ? (settings.*normalize)() : settings;
    }
};

// The typed view of one kind of rule entry, with the same contract; a write also sets the
// rule's `source`, and only `make` sets its kind.
template <typename Settings>
struct TypedRuleEntry {
    AutomationRuleKind kind;
    AutomationSourceID source;

    AutomationRuleConfiguration make(const Settings& settings = {}) const {
        AutomationRuleConfiguration entry;
        entry.kind = kind;
        set(entry, settings);
        return entry;
    }
    Settings get(const AutomationRuleConfiguration& entry) const {
        return ConfigurationPayloadCodec::decode(entry.payload, Settings{});
    }
    void set(AutomationRuleConfiguration& entry, const Settings& settings) const {
        entry.source = source;
        entry.enabled = settings.enabled;
        entry.payload = ConfigurationPayloadCodec::encode(settings);
    }
    // The same through the first rule of this kind in the automation group.
    Settings get(const AutomationSettings& automation) const {
        return get(automation.ruleConfiguration(kind));
    }
    void set(AutomationSettings& automation, const Settings& settings) const {
        automation.updateRuleConfiguration(kind, [&](auto& entry) { set(entry, settings); });
    }
};

}  // namespace corvane
