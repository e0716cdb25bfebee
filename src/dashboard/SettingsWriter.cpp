/*
 * Moves settings between the dashboard, the settings file, the keychain and exported files. save()
 * merges the user's edits onto the file as it is now and hands over to write() only when nothing
 * is left to ask or show. write(), importSettings() and replaceLocalAPIKey() share one order:
 * secrets go through a SecretWriteJournal, then the settings are saved, then the journal is
 * committed, so a failed settings save can take the secrets back. save() and importSettings()
 * report such failures in their outcome, whereas export, key replacement and the autopilot switch
 * let exceptions reach the caller.
 */
#include "dashboard/SettingsWriter.hpp"

#include <functional>
#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/SettingsValidation.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretWriteJournal.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsConfigFile.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/SettingsFields.hpp"
#include "dashboard/SettingsImportReader.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {

namespace {

// Fixed references that an import stores these two secrets under, so a repeated import writes to
// the same entries.
constexpr std::string_view kCalDAVPasswordKey = "caldav-password";
constexpr std::string_view kLocalAPIKeyKey = "local-api-key";

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// An entry with id "a1" gets "summary-provider-a1-api-key"; the reference stays the same for as
// long as the id does.
std::string providerKeyReference(const std::string& id) {
    return "summary-provider-" + id + "-api-key";
}

}  // namespace

StoredWorkingCopy SettingsWriter::readStored(const DashboardDependencies& dependencies) {
    StoredWorkingCopy stored;
    // The version is read before the settings. A write landing between the two reads then pairs an
    // older version with newer settings, so a later comparison sees a difference instead of
    // missing one.
    stored.version = dependencies.appSettingsStore->storedVersion();
    const AppSettings settings = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    stored.copy =
        SettingsFields::load(settings, {*dependencies.keychainStore, *dependencies.summaryProviderRegistry});
    // Taken from the settings themselves, because the loaded copy shows a default entry even when
    // the file has no providers.
    stored.providersStored = !settings.summary.providers.empty();
    return stored;
}

// A three-way merge, field by field, of the baseline the pane loaded, the values typed and the
// file as it is now. It ends in one of four ways: a load error, newer stored values to show,
// conflicts to ask about, or a write.
SettingsWriter::SaveOutcome SettingsWriter::save(const DashboardDependencies& dependencies,
                                                 const SaveRequest& request) {
    SaveOutcome outcome;
    AppSettings stored;
    std::optional<std::string> version;
    try {
        version = dependencies.appSettingsStore->storedVersion();
        // Settings that could not be read are never replaced by defaults.
        stored = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    } catch (...) {
        outcome.error = std::current_exception();
        return outcome;
    }
    // Only what the user changed since the baseline goes onto the file as it is now: whatever
    // else changed there meanwhile (the local API, the autopilot switch) stays.
    const SummaryProviderRegistry& registry = *dependencies.summaryProviderRegistry;
    SettingsWorkingCopy current = SettingsFields::load(stored, {*dependencies.keychainStore, registry});
    // A file without providers loads as a default entry with a new id each time: where the pane
    // showed such an entry too, the one it showed (and any key typed for it) takes its place; where
    // it showed stored ones, the file's none is a change made elsewhere.
    if (stored.summary.providers.empty())
        current.summaryProviderEntries = request.baselineProvidersStored
                                             ? std::vector<SummaryProviderConfiguration>{}
                                             : request.snapshot.summaryProviderEntries;
    // Parts are comparable only when made with the same signature key, so the request's baseline
    // parts must come from that key too, with one part for each field.
    const auto currentParts = SettingsFields::signatureParts(current, {registry, request.signatureKey});
    const auto typedParts =
        SettingsFields::signatureParts(request.snapshot, {registry, request.signatureKey});
    // Starts from the file's values, so a field skipped in the loop keeps what is stored.
    SettingsWorkingCopy merged = current;
    bool changedElsewhere = false;
    for (std::size_t field = 0; field < SettingsFields::count; ++field) {
        const std::string& baseline = request.baselineParts.at(field);
        if (typedParts[field] == baseline) {
            // A restored file, a change over the local API: the pane shows it before it is saved.
            changedElsewhere = changedElsewhere || currentParts[field] != baseline;
            continue;
        }
        // With baseline A, file B and typed C this is a conflict. With file A and typed C only the
        // user changed it, and with file C and typed C both sides agree, so neither needs a
        // question.
        const bool changedInFile =
            currentParts[field] != baseline && currentParts[field] != typedParts[field];
        if (changedInFile) {
            const auto answer = request.answers.find(field);
            // An answer holds only for the stored value it was given about. If the user answered
            // for B and the file has since moved on to D, the field is asked about again.
            if (answer == request.answers.end() || answer->second.first != currentParts[field]) {
                outcome.conflicts.emplace(field, currentParts[field]);
                continue;
            }
            // False means keep the stored value, which merged already holds.
            if (!answer->second.second) continue;
        }
        SettingsFields::copy(field, merged, request.snapshot);
    }
    // Showing the newer values goes before asking: the conflicts found are dropped and nothing is
    // written, even if other fields were edited. The version handed back is the one read before
    // the load.
    if (changedElsewhere) {
        outcome.conflicts.clear();
        outcome.changedElsewhere =
            StoredWorkingCopy{std::move(current), std::move(version), !stored.summary.providers.empty()};
        return outcome;
    }
    if (!outcome.conflicts.empty()) return outcome;
    return write(dependencies, stored, merged);
}

// Stores the merged copy on top of the settings just loaded. Secrets, settings file and system
// state follow in that order, so each step relies only on ones that have succeeded.
SettingsWriter::SaveOutcome SettingsWriter::write(const DashboardDependencies& dependencies,
                                                  const AppSettings& stored,
                                                  const SettingsWorkingCopy& copy) {
    SaveOutcome outcome;
    SecretWriteJournal journal(*dependencies.keychainStore);
    try {
        AppSettings settings = stored;
        // The journal stands in for the keychain here, which puts the secrets written by this call
        // within reach of rollback() if a later step throws.
        SettingsFields::store(settings, copy, {journal, *dependencies.summaryProviderRegistry});
        // Permission is requested only when notifications go from off to on, not on every save
        // with them on.
        const bool asksNotifications = !stored.application.showNotifications && copy.showNotifications;
        outcome.languageChanged = LanguagePreferences::effectiveLanguageCode(stored.application.locale) !=
                                  LanguagePreferences::effectiveLanguageCode(copy.languageSelection);

        // The same limits as an import and the local API: a refused value stores nothing.
        if (const auto refusal = settingsRefusal(settings, &stored))
            throw SettingsValidationError(localizedRefusal(*refusal));
        if (asksNotifications)
            dependencies.permissionService->request(PermissionService::PermissionKind::notifications);
        dependencies.appSettingsStore->save(settings);
        journal.commit();
        // From here on a failure, for example in switching the login item, is still reported, but
        // the settings and their secrets stay. An outcome can therefore have both stored and error
        // set.
        outcome.stored = true;
        outcome.saved = settings;
        outcome.voiceProcessingChanged = settings.recording.microphoneVoiceProcessingEnabled !=
                                         stored.recording.microphoneVoiceProcessingEnabled;
        // The interface language and the login item follow the settings file, never a save
        // that failed.
        if (stored.application.locale != copy.languageSelection)
            LanguagePreferences::apply(copy.languageSelection);
        if (copy.launchAtLogin != stored.application.launchAtLogin && dependencies.launchAtLoginController)
            dependencies.launchAtLoginController->setEnabled(copy.launchAtLogin);
    } catch (...) {
        if (!outcome.stored) journal.rollback();
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Replaces the stored settings with the imported ones, keeping from the old ones only references
// to secrets the import leaves empty. The launchAtLogin argument is the state the imported value
// is compared with before the login item is touched.
SettingsWriter::ImportOutcome SettingsWriter::importSettings(const DashboardDependencies& dependencies,
                                                             AppSettings imported, bool launchAtLogin) {
    ImportOutcome outcome;
    SecretWriteJournal journal(*dependencies.keychainStore);
    try {
        const AppSettings stored = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
        // References come from the settings still in force, as the import's own are removed below.
        const SettingsImportReader::StoredSecrets kept = SettingsImportReader::storedSecrets(stored, nullptr);
        AppSettings settings = std::move(imported);
        // Must run before removeSecretReferences(), which works on the same object. After that,
        // the only references put back are those importSecret assigns.
        const SettingsImportReader::ImportedSecrets secrets = SettingsImportReader::importedSecrets(settings);
        settings.removeSecretReferences();
        // A command from a file runs only once the user switches it on here.
        for (auto& entry : settings.summary.providers) {
            if (entry.provider == SummaryProvider::commandLine) entry.enabled = false;
        }
        // A filled secret goes under its fixed key; an empty one (as every export
        // leaves it) keeps the reference stored for the same entry.
        const auto importSecret = [&journal, &outcome](
                                      const std::string& secret, std::string_view key,
                                      const std::optional<std::string>& storedReference,
                                      const std::function<void(const std::string&)>& assign) {
            const std::string value = trimmed(secret);
            // Whitespace alone counts as empty. With no stored reference either, nothing is
            // assigned and the entry stays without a secret.
            if (value.empty()) {
                if (storedReference && !storedReference->empty()) assign(*storedReference);
                return;
            }
            journal.write(std::string(key), value);
            outcome.storedSecrets = true;
            assign(std::string(key));
        };
        importSecret(secrets.calDAVPassword, kCalDAVPasswordKey, kept.calDAVPasswordRef,
                     [&settings](const std::string& key) {
                         // The calendar settings are read out, changed and set back, since the
                         // change is made on a local value.
                         auto calDAV = calDAVSettings(settings.automation);
                         calDAV.passwordKeychainRef = key;
                         setCalDAVSettings(settings.automation, calDAV);
                     });
        importSecret(secrets.localAPIKey, kLocalAPIKeyKey, kept.localAPIKeyRef,
                     [&settings](const std::string& key) {
                         auto api = localHTTPAPISettings(settings.automation);
                         api.apiKeyKeychainRef = key;
                         setLocalHTTPAPISettings(settings.automation, api);
                     });
        // Entries are matched by id. One whose id is also in the stored settings can inherit its
        // key reference; one with a new id and no key in the import ends up without a reference.
        for (auto& entry : settings.summary.providers) {
            if (entry.provider != SummaryProvider::openAICompatible) continue;
            const auto key = secrets.providerKeys.find(entry.id);
            const auto storedReference = kept.providerKeyRefs.find(entry.id);
            importSecret(
                key == secrets.providerKeys.end() ? std::string() : key->second,
                providerKeyReference(entry.id),
                storedReference == kept.providerKeyRefs.end()
                    ? std::nullopt
                    : std::optional<std::string>(storedReference->second),
                [&entry](const std::string& reference) { setOpenAIAPIKeyKeychainRef(entry, reference); });
        }
        // Saving comes before the commit, so an exception here still finds stored unset and the
        // new secrets are rolled back.
        dependencies.appSettingsStore->save(settings);
        journal.commit();
        outcome.stored = true;
        outcome.settings = settings;
        // Looked up in the keychain itself once the journal is committed, so secrets just imported
        // are taken into account.
        outcome.missingSecrets = SettingsImportReader::missingSecrets(settings, *dependencies.keychainStore,
                                                                      *dependencies.summaryProviderRegistry);
        if (settings.application.launchAtLogin != launchAtLogin && dependencies.launchAtLoginController)
            dependencies.launchAtLoginController->setEnabled(settings.application.launchAtLogin);
    } catch (...) {
        if (!outcome.stored) journal.rollback();
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Works on a loaded copy, so removing the secret references changes the exported document and not
// the stored settings. A failure to read or write throws to the caller.
void SettingsWriter::exportSettings(const DashboardDependencies& dependencies,
                                    const std::filesystem::path& file) {
    // Settings that could not be read are not exported as defaults.
    AppSettings settings = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    settings.removeSecretReferences();
    const nlohmann::json document = AppSettingsConfigFile(settings);
    // The whole text is built before the file is touched: dump() throws on invalid UTF-8, and an
    // existing export then stays as it was.
    writeFileAtomically(file, document.dump(2) + "\n");
}

// Creates a new key and returns it in plain text for the caller to show. If a step is given, its
// before and after versions bracket this change; when the call throws before the save, after is
// not filled in.
std::string SettingsWriter::replaceLocalAPIKey(const DashboardDependencies& dependencies, VersionStep* step) {
    SecretWriteJournal journal(*dependencies.keychainStore);
    try {
        if (step) step->before = dependencies.appSettingsStore->storedVersion();
        AppSettings settings = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
        LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
        // An existing reference is reused, so the new key replaces the old one in place. A new
        // reference is made only when none is set or it is empty.
        const std::string reference = api.apiKeyKeychainRef && !api.apiKeyKeychainRef->empty()
                                          ? *api.apiKeyKeychainRef
                                          : makeLowercaseUUID();
        const std::string key = generateAPIKey();
        journal.write(reference, key);
        api.apiKeyKeychainRef = reference;
        setLocalHTTPAPISettings(settings.automation, api);
        dependencies.appSettingsStore->save(settings);
        journal.commit();
        if (step) step->after = dependencies.appSettingsStore->storedVersion();
        return key;
    } catch (...) {
        // The key in force stays the one the settings and the dashboard show.
        journal.rollback();
        throw;
    }
}

// Flips the value in the file as it is now, not the one a pane may be showing, and returns the new
// state. The other settings are saved back as loaded, and no secrets are involved, so no journal
// is needed.
bool SettingsWriter::toggleAutopilot(const DashboardDependencies& dependencies, VersionStep* step) {
    if (step) step->before = dependencies.appSettingsStore->storedVersion();
    AppSettings settings = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
    autopilot.enabled = !autopilot.enabled;
    setCalendarAutopilotSettings(settings.automation, autopilot);
    dependencies.appSettingsStore->save(settings);
    if (step) step->after = dependencies.appSettingsStore->storedVersion();
    return autopilot.enabled;
}

// 32 random bytes give a key of 64 hexadecimal characters.
std::string SettingsWriter::generateAPIKey() {
    return lowercaseHex(secureRandomBytes(32));
}

}  // namespace corvane
