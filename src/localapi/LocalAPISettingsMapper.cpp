/*
 * Translates between the stored settings and the grouped JSON document of the API, in both
 * directions. Going out, settingsPayload builds the document and puts a mask or an empty text
 * where a secret belongs. Coming in, applyGroupedSettingsPayload hands each group it finds to a
 * Planner, which edits a copy of the stored settings and queues secret writes and deletions, and
 * then checks the finished settings against the general limits. A refusal is thrown as an APIError
 * before the caller receives any change to carry out. Values that are absent keep what is stored,
 * so a document may hold just the parts to be changed.
 */
#include "localapi/LocalAPISettingsMapper.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/SettingsValidation.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/SecretFields.hpp"
#include "localapi/APIError.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane::localapi {

namespace {

using json = nlohmann::json;

// Both the text sent out for a stored secret and one of the two forms recognised when it comes
// back, so a client can return a document as it received it.
constexpr std::string_view kMask = "***";
constexpr std::string_view kTwoBullets = "\u2022\u2022";

// Names the field refused, in the message and as "field" of the details, so that a client
// knows what to mend; `field` is its path in the document, lists by position.
APIError invalidPayload(const std::string& field, const std::string& why) {
    return APIError(400, "invalid_request", "Invalid settings payload: " + field + " " + why,
                    {{"field", field}});
}

// The path is put into the sentence and repeated in the details: "automation.rules[2].payload"
// gives "Missing settings payload: automation.rules[2].payload.".
APIError missingPayload(const std::string& field) {
    return APIError(400, "invalid_request", "Missing settings payload: " + field + ".", {{"field", field}});
}

// Positions count from zero in the list as it was sent, skipped entries included: the third rule
// is "automation.rules[2]".
std::string listItem(const char* list, std::size_t index) {
    return std::string(list) + "[" + std::to_string(index) + "]";
}

// Gives null both for a missing key and for a value that is not an object, so callers treat the
// two alike. The pointer leads into the document and is valid only as long as that is.
const json* objectMember(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// A value of another type counts as absent: "launchAtLogin": "yes" leaves the stored flag as it
// was, without a refusal.
std::optional<bool> boolMember(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<std::string> textMember(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Read by the settings file's own rule (a whole number, 2.0 included, within 64 bits), so that
// what is stored reads back; anything else refuses the document rather than being passed over.
std::optional<std::int64_t> integerMember(const json& object, const char* group, const char* key) {
    const auto found = object.find(key);
    // An explicit null means the same as a missing key here, so the stored number stays.
    if (found == object.end() || found->is_null()) return std::nullopt;
    try {
        return json_read::readValue<std::int64_t>(*found);
    } catch (const JsonDecodeError&) {
        throw invalidPayload(std::string(group) + "." + key, "must be a whole number that fits in 64 bits.");
    }
}

// One element that is not a text makes the whole list count as absent, so a list is not stored in
// part. An empty array is a valid value and clears the stored list.
std::optional<std::vector<std::string>> textArrayMember(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *found) {
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

// Lists are used only when every element is an object.
const json* entryListMember(const json& object, const char* key) {
    // An empty array passes and is returned as a list, not as null. For the providers, whose lists
    // are replaced whole, that removes all entries; for sources and rules, which are merged, it
    // replaces none.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return nullptr;
    for (const auto& element : *found)
        if (!element.is_object()) return nullptr;
    return &*found;
}

// The step that makes partial documents work: an empty optional leaves the field with the value
// copied from the stored settings.
template <typename T>
void assign(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}

// For providers the payload may be left out and then counts as empty, unlike decodePayload, which
// insists on one. A conversion error becomes a 400 naming the entry instead of reaching the caller
// as some other exception.
ConfigurationPayload configurationPayload(const json& entry, const std::string& item) {
    const auto* payload = objectMember(entry, "payload");
    if (!payload) return {};
    try {
        return payloadFromJson(*payload);
    } catch (const std::exception&) {
        throw invalidPayload(item + ".payload", "holds a value the settings cannot keep.");
    }
}

// Used for sources and rules, whose payload is read into a settings type by that type's own JSON
// conversion. The item is the entry's path, needed only for the two refusals.
template <typename T>
T decodePayload(const json& entry, const std::string& item) {
    const auto* payload = objectMember(entry, "payload");
    if (!payload) throw missingPayload(item + ".payload");
    try {
        return payload->get<T>();
    } catch (const std::exception&) {
        throw invalidPayload(item + ".payload", "holds a value of the wrong type.");
    }
}

// An id that is missing or not a text is replaced by a fresh one. An empty text is kept as it is
// and left to the limits checked at the end.
std::string entryID(const json& entry) {
    return textMember(entry, "id").value_or(makeLowercaseUUID());
}

std::string trimmed(std::string_view secret) {
    return std::string(Unicode::trimWhitespace(secret));
}

// Returns the first match or end(). The iterator is into the given vector, so it must not be used
// once an element has been added there.
template <typename Entry, typename Key>
typename std::vector<Entry>::const_iterator findEntry(const std::vector<Entry>& entries, Key key) {
    return std::find_if(entries.begin(), entries.end(), key);
}

// Applies one document to a copy of the stored settings and records the secret changes it
// asks for, without touching the secret store.
class Planner {
  public:
    // The stored settings are held by reference and must outlive the planner. They stay as the
    // point of comparison while change_.settings, a full copy, takes the edits.
    explicit Planner(const AppSettings& stored) : stored_(stored) { change_.settings = stored; }

    // Moves the result out, so it is called once, after the last group. Example: two entries with
    // the id and kind of one stored provider, the first with an empty apiKey and the second with
    // "***". The first queues the deletion of the stored key, the second keeps its reference, and
    // the deletion is dropped here because the new settings name that key.
    SettingsChange finish() {
        // A key that the new settings still name (a second entry took it over) stays.
        std::set<std::string> named;
        forEachSecretPayload(change_.settings, [&](ConfigurationPayload& payload, const SecretField& field) {
            if (const auto reference = secretReference(payload, field)) named.insert(*reference);
        });
        std::erase_if(change_.deletions, [&](const std::string& key) { return named.contains(key); });
        return std::move(change_);
    }

    void application(const json& group) {
        auto& settings = change_.settings.application;
        // The same path may be sent, so a document obtained from settingsPayload can be returned
        // whole; a different one is refused. The comparison is of the exact text.
        if (const auto root = textMember(group, "storageRoot");
            root && *root != stored_.application.storageRoot)
            throw invalidPayload("application.storageRoot", "cannot be changed.");
        assign(settings.launchAtLogin, boolMember(group, "launchAtLogin"));
        assign(settings.hideDockIcon, boolMember(group, "hideDockIcon"));
        assign(settings.showNotifications, boolMember(group, "showNotifications"));
        assign(settings.disableSummaryFooter, boolMember(group, "disableSummaryFooter"));
        assign(settings.notificationCategories, textArrayMember(group, "notificationCategories"));
        assign(settings.presenceCheckEnabled, boolMember(group, "presenceCheckEnabled"));
        assign(settings.locale, textMember(group, "locale"));
        assign(settings.jobsHistoryLimit, integerMember(group, "application", "jobsHistoryLimit"));
    }

    void recording(const json& group) {
        assign(change_.settings.recording.microphoneVoiceProcessingEnabled,
               boolMember(group, "microphoneVoiceProcessingEnabled"));
    }

    void summary(const json& group) {
        auto& settings = change_.settings.summary;
        assign(settings.enabled, boolMember(group, "enabled"));
        assign(settings.speakerContext, textMember(group, "speakerContext"));
        // The list replaces the stored one: an entry left out of it is gone from the new settings.
        // Without a usable list the stored providers stay.
        if (const auto* list = entryListMember(group, "providers"))
            settings.providers = summaryProviderEntries(*list);
        assign(settings.retryCount, integerMember(group, "summary", "retryCount"));
        assign(settings.timeoutSec, integerMember(group, "summary", "timeoutSec"));
    }

    // Like the summary providers, these are rebuilt from the document and replace the stored list.
    // They are collected in a separate vector and assigned at the end.
    void transcription(const json& group) {
        const auto* list = entryListMember(group, "providers");
        if (!list) return;
        std::vector<TranscriptionProviderConfiguration> providers;
        for (std::size_t index = 0; index < list->size(); ++index) {
            const json& entry = (*list)[index];
            const auto provider =
                transcriptionProviderIDFromString(textMember(entry, "provider").value_or(""));
            // An entry whose provider name is missing or unknown is passed over without a refusal,
            // and so does not appear in the new list.
            if (!provider) continue;
            providers.push_back({entryID(entry), *provider, boolMember(entry, "enabled").value_or(true),
                                 configurationPayload(entry, listItem("transcription.providers", index))});
        }
        change_.settings.transcription.providers = std::move(providers);
    }

    void automation(const json& group) {
        auto& settings = change_.settings.automation;
        assign(settings.enabled, boolMember(group, "enabled"));
        // Sources and rules are merged into the stored ones by kind, so an entry that is not sent
        // stays, in contrast to the provider lists.
        if (const auto* list = entryListMember(group, "sources")) automationSources(*list);
        if (const auto* list = entryListMember(group, "rules")) automationRules(*list);
    }

  private:
    // The secret rule: a masked value keeps the stored secret, a text is stored (under the
    // current reference, else a new key), the empty text deletes it. Returns the reference.
    std::optional<std::string> updateSecret(const std::string& value,
                                            const std::optional<std::string>& currentRef,
                                            const std::function<std::string()>& newKey) {
        // Trimming comes first so that spaces around a mask do not turn it into a new secret, and
        // a text of spaces alone counts as empty.
        const std::string secret = trimmed(value);
        if (LocalAPISettingsMapper::isMaskedSecret(secret)) return currentRef;
        // A reference that is present but empty names nothing in the secret store, so it is
        // treated as none.
        const bool hasReference = currentRef && !currentRef->empty();
        // Reusing the current key overwrites the old secret in place and leaves no second one
        // behind. newKey is called only when there is no reference yet. The write is only queued;
        // the settings receive the key and not the text.
        if (!secret.empty()) {
            const std::string key = hasReference ? *currentRef : newKey();
            change_.writes.push_back({key, secret});
            return key;
        }
        // With no reference there is nothing to delete, and the result is the same: settings that
        // name no secret.
        if (hasReference) change_.deletions.push_back(*currentRef);
        return std::nullopt;
    }

    std::vector<SummaryProviderConfiguration> summaryProviderEntries(const json& list) {
        std::vector<SummaryProviderConfiguration> providers;
        for (std::size_t index = 0; index < list.size(); ++index) {
            const json& entry = list[index];
            const std::string item = listItem("summary.providers", index);
            const auto provider = summaryProviderFromString(textMember(entry, "provider").value_or(""));
            if (!provider) continue;
            // The id becomes part of a secret store key: the settings' limits check it before
            // anything is written.
            const std::string id = textMember(entry, "id").value_or(makeLowercaseUUID());
            SummaryProviderConfiguration configuration{id, *provider,
                                                       boolMember(entry, "enabled").value_or(true),
                                                       configurationPayload(entry, item)};
            // The search is in the stored settings and not in the entries built so far, so an
            // earlier entry of the same document cannot vouch for a mask. Both id and kind must
            // match: an entry that keeps its id but changes its provider counts as new.
            const auto stored = findEntry(
                stored_.summary.providers,
                [&](const SummaryProviderConfiguration& e) { return e.id == id && e.provider == *provider; });
            const bool isStored = stored != stored_.summary.providers.end();
            if (*provider == SummaryProvider::openAICompatible) {
                auto config = openAICompatibleConfig(configuration);
                if (LocalAPISettingsMapper::isMaskedSecret(trimmed(config.apiKey))) {
                    // The mask keeps a stored key: only for the entry and the address it was stored for.
                    if (!isStored)
                        throw invalidPayload(
                            item + ".payload.apiKey",
                            "is \"***\", but no stored provider of this kind has the entry's id; "
                            "send the key itself.");
                    // Addresses are compared as they are held, so any difference in the text calls
                    // for the key itself. Leaving the address out when one is stored is a change
                    // too.
                    if (openAIAPIURL(*stored) != config.apiURL)
                        throw invalidPayload(item + ".payload.apiKey",
                                             "is \"***\" with a changed apiURL; send the key itself.");
                }
                // Overwrites any reference that came with the document. A new key is formed from
                // the entry's id: "a1" gives "summary-provider-a1-api-key". For an entry that is
                // already stored, its existing reference is used in preference to a new one.
                config.apiKeyKeychainRef =
                    updateSecret(config.apiKey, isStored ? openAIAPIKeyKeychainRef(*stored) : std::nullopt,
                                 [&] { return "summary-provider-" + id + "-api-key"; });
                // Cleared before the configuration is written back, so that the settings hold the
                // reference but not the key's text.
                config.apiKey.clear();
                setOpenAICompatibleConfig(configuration, config);
            } else if (*provider == SummaryProvider::commandLine) {
                // The user's own command runs in their login shell: only the dashboard sets it.
                if (!isStored || stored->payload != configuration.payload)
                    throw invalidPayload(
                        item, isStored ? "changes a command-line assistant, which only the dashboard can do."
                                       : "adds a command-line assistant, which only the dashboard can do.");
            }
            providers.push_back(std::move(configuration));
        }
        return providers;
    }

    void automationSources(const json& list) {
        // Works on a copy that starts with the current sources and is changed entry by entry. If a
        // document names one kind twice, the second entry is compared with the result of the first
        // and then replaces it.
        auto sources = change_.settings.automation.sources;
        for (std::size_t index = 0; index < list.size(); ++index) {
            const json& entry = list[index];
            const std::string item = listItem("automation.sources", index);
            const auto source = automationSourceIDFromString(textMember(entry, "source").value_or(""));
            if (!source) continue;
            const std::string id = entryID(entry);
            const bool enabled = boolMember(entry, "enabled").value_or(true);
            // Matched by kind alone, whatever the id, because a source is replaced per kind. The
            // iterator is used only before the list is changed further down.
            const auto current = findEntry(sources, [&](const auto& e) { return e.source == *source; });
            AutomationSourceConfiguration configuration;
            switch (*source) {
                case AutomationSourceID::calDAV: {
                    auto settings = decodePayload<CalDAVAutomationSettings>(entry, item);
                    // With no CalDAV source yet, the comparison is with default settings. A mask
                    // is then refused as soon as the document's url or username differs from those
                    // defaults.
                    const auto stored =
                        current != sources.end() ? calDAVSettings(*current) : CalDAVAutomationSettings{};
                    if (LocalAPISettingsMapper::isMaskedSecret(trimmed(settings.config.password)) &&
                        (settings.config.url != stored.config.url ||
                         settings.config.username != stored.config.username))
                        throw invalidPayload(
                            item + ".payload.config.password",
                            "is \"***\" with a changed url or username; send the password itself.");
                    // The entry's own flag, true when absent, wins over one inside the payload.
                    settings.enabled = enabled;
                    // The reference comes from the current source or is a new UUID, and replaces
                    // whatever the payload held under that name. The password is then cleared,
                    // leaving its text only in the queued write.
                    settings.passwordKeychainRef =
                        updateSecret(settings.config.password, stored.passwordKeychainRef, makeLowercaseUUID);
                    settings.config.password.clear();
                    setCalDAVSettings(configuration, settings);
                    break;
                }
                case AutomationSourceID::localHTTPAPI: {
                    auto settings = decodePayload<LocalHTTPAPISettings>(entry, item);
                    const auto stored =
                        current != sources.end() ? localHTTPAPISettings(*current) : LocalHTTPAPISettings{};
                    settings.enabled = enabled;
                    // A masked key is kept whatever else in this payload changes; there is no
                    // comparison with the current values as there is for the CalDAV password.
                    settings.apiKeyKeychainRef =
                        updateSecret(settings.apiKey, stored.apiKeyKeychainRef, makeLowercaseUUID);
                    settings.apiKey.clear();
                    setLocalHTTPAPISettings(configuration, settings);
                    break;
                }
                // Nothing here goes through the secret rule, so the current entry is not consulted
                // and the decoded payload takes its place whole.
                case AutomationSourceID::windowObserver: {
                    auto settings = decodePayload<WindowObserverConfig>(entry, item);
                    settings.enabled = enabled;
                    setWindowObserverSettings(configuration, settings);
                    break;
                }
            }
            configuration.id = id;
            // A second search because findEntry gives a const iterator, which cannot be assigned
            // through.
            const auto replaced = std::find_if(sources.begin(), sources.end(),
                                               [&](const auto& e) { return e.source == *source; });
            if (replaced != sources.end())
                *replaced = std::move(configuration);
            else
                sources.push_back(std::move(configuration));
        }
        // The merged list is normalised as a whole before it is kept, after the last entry has
        // been applied.
        change_.settings.automation.sources = AutomationSettings::normalizedSources(std::move(sources));
    }

    void automationRules(const json& list) {
        auto rules = change_.settings.automation.rules;
        for (std::size_t index = 0; index < list.size(); ++index) {
            const json& entry = list[index];
            const auto kind = automationRuleKindFromString(textMember(entry, "kind").value_or(""));
            const auto source = automationSourceIDFromString(textMember(entry, "source").value_or(""));
            // Both names must be known, since together they identify the rule to replace;
            // otherwise the entry is passed over and the stored rules stay as they are.
            if (!kind || !source) continue;
            const std::string id = entryID(entry);
            auto settings = decodePayload<AutopilotSettings>(entry, listItem("automation.rules", index));
            // A rule without the flag is switched off, whereas sources and providers default to
            // on. A client that wants a rule to stay active has to send "enabled": true.
            settings.enabled = boolMember(entry, "enabled").value_or(false);
            AutomationRuleConfiguration rule;
            rule.kind = *kind;
            setCalendarAutopilotSettings(rule, settings);
            rule.id = id;
            const auto replaced = std::find_if(rules.begin(), rules.end(), [&](const auto& r) {
                return r.kind == *kind && r.source == *source;
            });
            if (replaced != rules.end())
                *replaced = std::move(rule);
            else
                rules.push_back(std::move(rule));
        }
        change_.settings.automation.rules = AutomationSettings::normalizedRules(std::move(rules));
    }

    const AppSettings& stored_;
    SettingsChange change_;
};

}  // namespace

LocalAPISettingsMapper::LocalAPISettingsMapper(std::shared_ptr<SecretStoreProtocol> keychainStore)
    : keychainStore_(std::move(keychainStore)) {}

// The text is compared as given, so callers trim it first: " ***" is not a mask here. The bullet
// form needs only its beginning to match, whatever follows. A real secret of either shape
// therefore cannot be set through the API.
bool LocalAPISettingsMapper::isMaskedSecret(std::string_view value) {
    return value == kMask || value.starts_with(kTwoBullets);
}

// The mask appears only when the reference leads to a secret that the store can load; an unset or
// dangling reference shows as an empty text. The loaded value is used for this test alone and is
// not put in the document.
std::string LocalAPISettingsMapper::secretMask(const std::optional<std::string>& reference) const {
    if (!reference || reference->empty()) return "";
    return keychainStore_->load(*reference) ? std::string(kMask) : std::string();
}

json LocalAPISettingsMapper::settingsPayload(const AppSettings& settings) const {
    const auto& application = settings.application;
    auto summaryProviders = json::array();
    for (const auto& provider : settings.summary.providers) {
        json payload = jsonObject(provider.payload);
        if (provider.provider == SummaryProvider::openAICompatible) {
            const auto config = openAICompatibleConfig(provider);
            // Replaces the stored payload with a new object instead of editing it, so that only
            // the keys named here go out and the reference is not among them. Optional values that
            // are unset are left out, not sent as null.
            payload = {{"apiKey", secretMask(config.apiKeyKeychainRef)}};
            if (config.apiURL) payload["apiURL"] = *config.apiURL;
            if (config.model) payload["model"] = *config.model;
            if (config.prompt) payload["prompt"] = *config.prompt;
        }
        summaryProviders.push_back({{"id", provider.id},
                                    {"provider", toString(provider.provider)},
                                    {"enabled", provider.enabled},
                                    {"payload", payload}});
    }
    auto transcriptionProviders = json::array();
    for (const auto& provider : settings.transcription.providers)
        transcriptionProviders.push_back({{"id", provider.id},
                                          {"provider", toString(provider.provider)},
                                          {"enabled", provider.enabled},
                                          {"payload", jsonObject(provider.payload)}});
    auto sources = json::array();
    for (const auto& source : settings.automation.sources) {
        json payload;
        // Each kind fills the payload in its own case. A kind added without one would go out with
        // a null payload, which decodePayload would not accept on the way back.
        switch (source.source) {
            case AutomationSourceID::calDAV: {
                const auto caldav = calDAVSettings(source);
                payload = caldav;
                // The whole settings object is converted first, then the password is overwritten
                // and the reference removed. A further secret field added to these settings would
                // need the same two steps here.
                payload["config"]["password"] = secretMask(caldav.passwordKeychainRef);
                payload.erase("passwordKeychainRef");
                break;
            }
            case AutomationSourceID::localHTTPAPI: {
                const auto api = localHTTPAPISettings(source);
                payload = api;
                payload["apiKey"] = secretMask(api.apiKeyKeychainRef);
                payload.erase("apiKeyKeychainRef");
                break;
            }
            case AutomationSourceID::windowObserver:
                payload = windowObserverSettings(source);
                break;
        }
        sources.push_back({{"id", source.id},
                           {"source", toString(source.source)},
                           {"enabled", source.enabled},
                           {"payload", payload}});
    }
    auto rules = json::array();
    for (const auto& rule : settings.automation.rules)
        rules.push_back({{"id", rule.id},
                         {"kind", toString(rule.kind)},
                         {"source", toString(rule.source)},
                         {"enabled", rule.enabled},
                         {"payload", jsonObject(rule.payload)}});
    // The group and key names have to match those read by the Planner, or a returned document
    // would silently lose the value. The nested braces become JSON objects because each of their
    // items is a pair that starts with a text.
    return {
        {"application",
         {{"storageRoot", application.storageRoot},
          {"launchAtLogin", application.launchAtLogin},
          {"hideDockIcon", application.hideDockIcon},
          {"showNotifications", application.showNotifications},
          {"disableSummaryFooter", application.disableSummaryFooter},
          {"notificationCategories", application.notificationCategories},
          {"presenceCheckEnabled", application.presenceCheckEnabled},
          {"locale", application.locale},
          {"jobsHistoryLimit", application.jobsHistoryLimit}}},
        {"recording",
         {{"microphoneVoiceProcessingEnabled", settings.recording.microphoneVoiceProcessingEnabled}}},
        {"summary",
         {{"enabled", settings.summary.enabled},
          {"speakerContext", settings.summary.speakerContext},
          {"providers", summaryProviders},
          {"retryCount", settings.summary.retryCount},
          {"timeoutSec", settings.summary.timeoutSec}}},
        {"transcription", {{"providers", transcriptionProviders}}},
        {"automation", {{"enabled", settings.automation.enabled}, {"sources", sources}, {"rules", rules}}}};
}

SettingsChange LocalAPISettingsMapper::applyGroupedSettingsPayload(const json& payload,
                                                                   const AppSettings& stored) const {
    // A group that is missing or not an object is skipped. The groups edit separate parts of the
    // settings, so their order decides only which refusal is reported when several would apply.
    Planner planner(stored);
    if (const auto* group = objectMember(payload, "application")) planner.application(*group);
    if (const auto* group = objectMember(payload, "recording")) planner.recording(*group);
    if (const auto* group = objectMember(payload, "summary")) planner.summary(*group);
    if (const auto* group = objectMember(payload, "transcription")) planner.transcription(*group);
    if (const auto* group = objectMember(payload, "automation")) planner.automation(*group);
    // Taken before the limits are checked, so that they see the settings with all groups applied.
    // The stored settings are passed along with them for comparison.
    SettingsChange change = planner.finish();
    // The limits the dashboard and an import keep too, with the same messages.
    if (const auto refusal = settingsRefusal(change.settings, &stored))
        throw APIError(400, "invalid_request", refusal->text());
    return change;
}

}  // namespace corvane::localapi
