// Settings export and import, and the replacement of the local API key. All three act on the
// stored settings, not on the working copy.
#include <QPromise>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/SettingsValidation.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/Error.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/keychain/SecretWriteJournal.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/URLComponents.hpp"
#include "core/settings/AppSettingsConfigFile.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {

namespace {

// Fixed keys make repeated imports overwrite the same keychain entry instead of leaving a new one
// behind each time.
constexpr std::string_view kCalDAVPasswordKey = "caldav-password";
constexpr std::string_view kLocalAPIKeyKey = "local-api-key";

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// The key depends on the entry id alone: id "abc" gives "summary-provider-abc-api-key". Entries
// sharing an id therefore share one stored key.
std::string providerKeyReference(const std::string& id) {
    return "summary-provider-" + id + "-api-key";
}

// An address that cannot be parsed or has no host is not loopback, so importReview() lists it for
// the user rather than passing over it.
bool isLoopbackAddress(std::string_view address) {
    const auto parts = URLComponents::parse(trimmed(address));
    return parts && parts->hostAndPort && isLoopbackHost(parts->host());
}

// The secrets written into an imported file, before its references are dropped.
struct ImportedSecrets {
    std::string calDAVPassword;
    std::string localAPIKey;
    std::map<std::string, std::string> providerKeys;  // by entry id; the last entry of an id wins
};

// A settings file is a few kilobytes; this leaves room for long prompts and many entries, and
// keeps a wrong file from holding up the import.
constexpr std::size_t kMaximumImportFileBytes = 1024 * 1024;

// "line 1, column 35" of a byte offset: lines counted from 1, columns in characters.
std::string lineAndColumn(const std::string& text, std::size_t offset) {
    // An offset past the end is clamped to it, so an error at the end of a cut-off file points
    // just behind the last character.
    offset = std::min(offset, text.size());
    const std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t begin = lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1;
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n');
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte letter such as "é" moves the
    // column by one, not two.
    std::size_t column = 1;
    for (std::size_t i = begin; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    std::string words = localized("line %@, column %@", std::to_string(line));
    // The call above is given only the line number; the placeholder still left in the text takes
    // the column.
    if (const auto at = words.find("%@"); at != std::string::npos)
        words.replace(at, 2, std::to_string(column));
    return words;
}

// What a stored settings value keeps for each secret an import may leave empty, and which of
// them hold a secret.
struct StoredSecrets {
    std::optional<std::string> calDAVPasswordRef;
    bool calDAVPassword = false;
    std::optional<std::string> localAPIKeyRef;
    bool localAPIKey = false;
    std::map<std::string, std::string> providerKeyRefs;  // OpenAI-compatible entries by id
    std::set<std::string> providerKeys;                  // ids whose reference holds a key
};

// Collects the references and, by loading each one from the keychain, whether a secret is really
// behind it. With a null keychain all the "holds" answers are false and only the references are
// filled in, which is all that runImport() needs.
StoredSecrets storedSecrets(const AppSettings& stored, SecretStoreProtocol* keychain) {
    const auto holds = [keychain](const std::optional<std::string>& reference) {
        return keychain && reference && !reference->empty() && keychain->load(*reference).has_value();
    };
    StoredSecrets secrets;
    secrets.calDAVPasswordRef = calDAVSettings(stored.automation).passwordKeychainRef;
    secrets.calDAVPassword = holds(secrets.calDAVPasswordRef);
    secrets.localAPIKeyRef = localHTTPAPISettings(stored.automation).apiKeyKeychainRef;
    secrets.localAPIKey = holds(secrets.localAPIKeyRef);
    for (const auto& entry : stored.summary.providers) {
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const auto reference = openAIAPIKeyKeychainRef(entry);
        // Entries without a reference are left out of both collections, so a lookup by id that
        // finds nothing means there is nothing to keep.
        if (!reference || reference->empty()) continue;
        secrets.providerKeyRefs.insert_or_assign(entry.id, *reference);
        if (holds(reference)) secrets.providerKeys.insert(entry.id);
    }
    return secrets;
}

// Reads the plain values written in the file, not keychain references. It has to run before
// removeSecretReferences() is applied to the same settings.
ImportedSecrets importedSecrets(const AppSettings& settings) {
    ImportedSecrets secrets;
    secrets.calDAVPassword = calDAVSettings(settings.automation).config.password;
    secrets.localAPIKey = localHTTPAPISettings(settings.automation).apiKey;
    for (const auto& entry : settings.summary.providers) {
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const std::string key = openAIAPIKey(entry);
        // Blank keys are not recorded, so a blank duplicate of an id does not displace a filled
        // one before it. The value is kept untrimmed here and trimmed when it is stored.
        if (!trimmed(key).empty()) secrets.providerKeys.insert_or_assign(entry.id, key);
    }
    return secrets;
}

}  // namespace

// What the import's worker part did.
struct DashboardViewModel::ImportOutcome {
    std::exception_ptr error;
    // Set only after the settings are saved and the journal is committed; the error path uses it
    // to decide whether the secrets may still be rolled back.
    bool stored = false;
    AppSettings settings;
};

// Decodes in two stages so that the message can fit the failure: broken JSON is reported with its
// position, nesting that is too deep by name, and valid JSON of the wrong shape as a missing or
// malformed group.
AppSettings DashboardViewModel::decodeAppSettingsConfig(const std::string& bytes) {
    nlohmann::json document;
    try {
        document = parseJsonDocument(bytes);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own text is for programmers; a person needs to know where to look.
        throw JsonDecodeError(localized("Not a valid settings file: %@",
                                        lineAndColumn(bytes, error.byte > 0 ? error.byte - 1 : 0)));
    } catch (const JsonDecodeError&) {
        throw JsonDecodeError(localized("Not a valid settings file: %@", localized("nested too deeply")));
    }
    try {
        return document.get<AppSettingsConfigFile>().appSettings();
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError(localized("Not a valid settings file: %@",
                                        localized("a settings group is missing or malformed")));
    }
}

// Goes from the cheapest refusal to the dearest: file type and size, then decoding, then the
// settings limits, and only then the stored settings and the keychain. Each refusal is an
// exception, which the caller's attempt turns into the message shown. Nothing is written here.
SettingsImportFile DashboardViewModel::readImportFile(const DashboardDependencies& dependencies,
                                                      const std::filesystem::path& file) {
    std::string bytes;
    switch (readRegularFileWithin(file, kMaximumImportFileBytes, bytes)) {
        case BoundedFileRead::notRegularFile:
            throw CorvaneError(localized("Only a regular file can be loaded."));
        case BoundedFileRead::tooLarge:
            throw CorvaneError(localized("The file is larger than 1 MB."));
        case BoundedFileRead::read:
            break;
    }
    SettingsImportFile result;
    result.settings = decodeAppSettingsConfig(bytes);
    // The same limits as a save in the pane and the local API; nothing of a refused file is stored.
    if (const auto refusal = settingsRefusal(result.settings))
        throw SettingsValidationError(localizedRefusal(*refusal));
    // The secrets an empty field keeps are those stored now; settings nobody could read are
    // never replaced.
    const AppSettings stored = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    result.review = importReview(result.settings, stored, dependencies.keychainStore.get());
    return result;
}

// 32 random bytes become 64 lowercase hexadecimal digits.
std::string DashboardViewModel::generateAPIKey() {
    return lowercaseHex(secureRandomBytes(32));
}

// Lists what the user should agree to before the file is applied: commands, addresses that leave
// this machine, and secrets that are added, replaced or dropped. It only compares the two settings
// values and reads the keychain; the changes themselves are made later in runImport().
SettingsImportReview DashboardViewModel::importReview(const AppSettings& imported, const AppSettings& stored,
                                                      SecretStoreProtocol* keychain) {
    SettingsImportReview review;
    const auto addAddress = [&review](const std::string& address) {
        // Blank and loopback addresses are not worth a question; the rest, including unparsable
        // ones, are listed.
        if (!trimmed(address).empty() && !isLoopbackAddress(address))
            review.remoteAddresses.push_back(SettingsImportReview::displayText(address));
    };
    for (const auto& entry : imported.summary.providers) {
        switch (entry.provider) {
            case SummaryProvider::commandLine: {
                const std::string command = trimmed(cliCommandLine(entry));
                // An entry without its own command line is listed by its preset, so that it still
                // appears by a name. Entries are listed whether or not the file has them enabled.
                review.commands.push_back(
                    SettingsImportReview::displayText(command.empty() ? cliCommandPreset(entry) : command));
                break;
            }
            case SummaryProvider::openAICompatible:
                // The effective address is reviewed, because that is the one the provider would be
                // contacted at, even where the entry leaves the field to a default.
                addAddress(openAIEffectiveAPIURLString(entry));
                break;
            case SummaryProvider::localOllama:
                addAddress(ollamaEffectiveAPIURLString(entry));
                break;
        }
    }
    addAddress(calDAVSettings(imported.automation).config.url);

    // A filled secret is stored (replacing one stored for the same entry); an empty one keeps
    // what is stored; a stored provider key whose entry the file lacks is no longer referenced.
    const ImportedSecrets secrets = importedSecrets(imported);
    const StoredSecrets current = storedSecrets(stored, keychain);
    const auto classify = [&review](bool filled, bool wasStored, std::string name) {
        // An unfilled secret is in neither list because the import leaves it alone. A filled one
        // counts as replaced if the keychain holds a value for it now, and as new otherwise.
        if (filled) (wasStored ? review.replacedSecrets : review.secrets).push_back(std::move(name));
    };
    classify(!trimmed(secrets.calDAVPassword).empty(), current.calDAVPassword, localized("CalDAV password"));
    classify(!trimmed(secrets.localAPIKey).empty(), current.localAPIKey, localized("Local API key"));
    const auto providerName = [](const std::string& id) {
        return localized("API key of summary provider %@", SettingsImportReview::displayText(id));
    };
    // The map holds filled keys only, hence the constant true, and an id that occurs twice in the
    // file is listed once.
    for (const auto& [id, key] : secrets.providerKeys)
        classify(true, current.providerKeys.contains(id), providerName(id));
    // Checks the opposite direction, from stored keys to the file. If "a" and "b" have stored keys
    // and the file has only "a" as an OpenAI-compatible entry, "b" is listed as removed; so is an
    // id the file reuses for another kind of provider.
    for (const std::string& id : current.providerKeys) {
        const bool kept = std::ranges::any_of(imported.summary.providers, [&id](const auto& entry) {
            return entry.id == id && entry.provider == SummaryProvider::openAICompatible;
        });
        if (!kept) review.removedSecrets.push_back(providerName(id));
    }
    return review;
}

void DashboardViewModel::exportSettingsConfig() {
    // Without a chooser, or when the dialog is cancelled, there is no file and nothing happens.
    const auto& chooser = dependencies_->settingsFileChooser;
    if (const std::optional<std::filesystem::path> file =
            chooser ? chooser->chooseExportFile() : std::nullopt) {
        exportSettingsConfig(*file);
    }
}

void DashboardViewModel::exportSettingsConfig(const std::filesystem::path& file) {
    const bool hadUnsavedSettings = hasUnsavedSettings();
    const auto dependencies = dependencies_;
    // Exporting changes no settings, so it runs on the general workers and does not occupy the
    // lane for settings writes.
    dashboard::run(dashboard::workers(), [dependencies, file]() -> std::exception_ptr {
        try {
            // Settings that could not be read are not exported as defaults.
            AppSettings settings =
                dependencies->appSettingsStore->loadForChange(*dependencies->loggingService);
            // Applied to the loaded copy, which is never saved back, so the stored settings keep
            // their references.
            settings.removeSecretReferences();
            const nlohmann::json document = AppSettingsConfigFile(settings);
            writeFileAtomically(file, document.dump(2) + "\n");
            return nullptr;
        } catch (...) {
            // The exception is carried as a value, because the continuation on the dashboard's
            // side has to turn it into a message.
            return std::current_exception();
        }
    }).then(this, [this, hadUnsavedSettings](std::exception_ptr error) {
        if (error) {
            configTransferMessage_ = localized("Failed to export config: %@", errorDescription(error));
            configTransferMessageIsError_ = true;
            emit saveStateChanged();
            return;
        }
        configTransferMessage_ = localized("Config exported with empty password/API key fields.");
        configTransferMessageIsError_ = false;
        if (!hadUnsavedSettings) {
            setSavedBaseline(settingsSignatureParts(settingsCopy_));
            saveMessage_.reset();
            saveMessageIsError_ = false;
        }
        emit saveStateChanged();
    });
}

void DashboardViewModel::importSettingsConfig() {
    if (settingsWriteRunning()) return;
    const auto& chooser = dependencies_->settingsFileChooser;
    if (const std::optional<std::filesystem::path> file =
            chooser ? chooser->chooseImportFile() : std::nullopt) {
        importSettingsConfig(*file);
    }
}

void DashboardViewModel::importSettingsConfig(const std::filesystem::path& file) {
    // Asked again although the other overload has already asked: a write may have begun while the
    // file dialog was open, and callers can also come here directly with a path.
    if (settingsWriteRunning()) return;
    runImport(file);
}

// Runs in three stages: a worker reads and reviews the file, the dashboard's thread asks for
// confirmation, and the settings lane stores the result. isImportingSettings_ stays set
// throughout, so every way out must clear it: fail(), a declined confirmation, or finishImport().
void DashboardViewModel::runImport(std::filesystem::path file) {
    isImportingSettings_ = true;
    emit saveStateChanged();
    // Captures by value because it is used in continuations that run after this function has
    // returned.
    const auto fail = [this](std::exception_ptr error) {
        isImportingSettings_ = false;
        configTransferMessage_ = localized("Failed to load config: %@", errorDescription(error));
        configTransferMessageIsError_ = true;
        emit saveStateChanged();
    };
    const auto dependencies = dependencies_;
    // Reading, decoding, checking and the review all happen off the GUI thread.
    dashboard::runAttempt<SettingsImportFile>([dependencies, file] {
        return readImportFile(*dependencies, file);
    }).then(this, [this, fail](const dashboard::Attempt<SettingsImportFile>& decoded) {
        if (!decoded.value) return fail(decoded.error);
        const SettingsImportReview& review = decoded.value->review;
        if (!review.empty()) {
            const auto& confirmation = dependencies_->settingsImportConfirmation;
            // Nothing of the file is applied unless the user agreed to what it sets.
            if (!confirmation || !confirmation->confirmImport(review)) {
                isImportingSettings_ = false;
                emit saveStateChanged();
                return;
            }
        }
        // Taken on the dashboard's thread just before the write is queued. finishImport() passes
        // it on to rebase the working copy, which may be edited while the worker runs.
        const SettingsWorkingCopy snapshot = settingsCopy_;
        const bool launchAtLogin = settingsCopy_.launchAtLogin;
        const auto dependencies = dependencies_;
        dashboard::run(settingsWriteLane_.get(), [dependencies, imported = decoded.value->settings,
                                                  launchAtLogin] {
            ImportOutcome outcome;
            // Keychain entries are overwritten before the settings are saved; the journal makes it
            // possible to restore them if a later step throws.
            SecretWriteJournal journal(*dependencies->keychainStore);
            try {
                // Loaded again here, not carried over from the review: a write queued earlier in
                // the lane may have changed the references while the user was deciding.
                const AppSettings stored =
                    dependencies->appSettingsStore->loadForChange(*dependencies->loggingService);
                const StoredSecrets kept = storedSecrets(stored, nullptr);
                AppSettings settings = imported;
                // The order matters: the file's own secrets are collected first, and then the
                // references it carries are dropped. The references set below thus come from this
                // machine's settings or from the fixed keys, never from the file.
                const ImportedSecrets secrets = importedSecrets(settings);
                settings.removeSecretReferences();
                // A command from a file runs only once the user switches it on here.
                for (auto& entry : settings.summary.providers) {
                    if (entry.provider == SummaryProvider::commandLine) entry.enabled = false;
                }
                // A filled secret goes under its fixed key; an empty one (as every export
                // leaves it) keeps the reference stored for the same entry.
                const auto importSecret = [&journal](const std::string& secret, std::string_view key,
                                                     const std::optional<std::string>& storedReference,
                                                     const std::function<void(const std::string&)>& assign) {
                    // Stored without surrounding whitespace, so " abc " is saved as "abc" and a
                    // field of blanks counts as empty.
                    const std::string value = trimmed(secret);
                    if (value.empty()) {
                        // With neither a value nor a stored reference, the entry simply stays
                        // without one.
                        if (storedReference && !storedReference->empty()) assign(*storedReference);
                        return;
                    }
                    journal.write(std::string(key), value);
                    assign(std::string(key));
                };
                importSecret(secrets.calDAVPassword, kCalDAVPasswordKey, kept.calDAVPasswordRef,
                             [&settings](const std::string& key) {
                                 // The group is read out, changed and set again as a whole, so its
                                 // other imported values are kept.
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
                for (auto& entry : settings.summary.providers) {
                    if (entry.provider != SummaryProvider::openAICompatible) continue;
                    // Entries are matched by id alone. An id new to this machine with an empty key
                    // finds neither a value nor a reference and ends up without a key.
                    const auto key = secrets.providerKeys.find(entry.id);
                    const auto storedReference = kept.providerKeyRefs.find(entry.id);
                    importSecret(key == secrets.providerKeys.end() ? std::string() : key->second,
                                 providerKeyReference(entry.id),
                                 storedReference == kept.providerKeyRefs.end()
                                     ? std::nullopt
                                     : std::optional<std::string>(storedReference->second),
                                 [&entry](const std::string& reference) {
                                     setOpenAIAPIKeyKeychainRef(entry, reference);
                                 });
                }
                // The save comes after all secrets are written, so that stored settings do not
                // refer to a key that is yet to be filled. Only when it succeeds is the journal
                // committed and the outcome marked as stored.
                dependencies->appSettingsStore->save(settings);
                journal.commit();
                outcome.stored = true;
                outcome.settings = settings;
                // Autostart is touched only when the imported value differs from the one the
                // working copy had, and only after the settings are stored, so a failed import
                // leaves it as it was.
                if (settings.application.launchAtLogin != launchAtLogin &&
                    dependencies->launchAtLoginController)
                    dependencies->launchAtLoginController->setEnabled(settings.application.launchAtLogin);
            } catch (...) {
                // Once the settings are stored they rely on the new secrets, and undoing those
                // would leave references to old or absent values. Before that point, the rollback
                // restores the keychain to match the settings still in force.
                if (!outcome.stored) journal.rollback();
                outcome.error = std::current_exception();
            }
            return outcome;
        }).then(this, [this, fail, snapshot](ImportOutcome outcome) {
            if (outcome.error) return fail(outcome.error);
            finishImport(std::move(outcome), snapshot);
        });
    });
}

void DashboardViewModel::finishImport(ImportOutcome outcome, SettingsWorkingCopy snapshot) {
    // Applied here, back on the dashboard's thread, and only if the import changes it from the
    // value in the snapshot.
    if (outcome.settings.application.hideDockIcon != snapshot.hideDockIcon)
        DockIconController::apply(outcome.settings.application.hideDockIcon);
    // The import counts as running until the rebase has finished; only then is the flag cleared,
    // so that the success message appears together with the new working copy.
    rebaseWorkingCopy(std::move(snapshot)).then(this, [this] {
        isImportingSettings_ = false;
        configTransferMessage_ = localized("Config loaded. Filled secrets were saved to the keyring.");
        configTransferMessageIsError_ = false;
        emit saveStateChanged();
        refresh();
    });
}

void DashboardViewModel::regenerateLocalApiKey() {
    // A save running now would write the key it read before this one back over it.
    if (settingsWriteRunning()) return;
    // Set before the work is queued, and cleared in the continuation on success and failure alike.
    isRegeneratingLocalApiKey_ = true;
    emit saveStateChanged();
    const auto dependencies = dependencies_;
    dashboard::run(settingsWriteLane_.get(), [dependencies]() -> dashboard::Attempt<std::string> {
        SecretWriteJournal journal(*dependencies->keychainStore);
        try {
            AppSettings settings =
                dependencies->appSettingsStore->loadForChange(*dependencies->loggingService);
            LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
            // An existing reference is reused, so the new key replaces the old one in the same
            // keychain entry. Only settings without a usable reference get a new random name.
            const std::string reference = api.apiKeyKeychainRef && !api.apiKeyKeychainRef->empty()
                                              ? *api.apiKeyKeychainRef
                                              : makeLowercaseUUID();
            const std::string key = generateAPIKey();
            // The keychain is written first and the settings after it. If loading or saving
            // throws, the catch block restores the old key, so the reference never points to a key
            // the user was not shown.
            journal.write(reference, key);
            api.apiKeyKeychainRef = reference;
            setLocalHTTPAPISettings(settings.automation, api);
            dependencies->appSettingsStore->save(settings);
            journal.commit();
            return {key, nullptr};
        } catch (...) {
            // The key in force stays the one the settings and the dashboard show.
            journal.rollback();
            return {std::nullopt, std::current_exception()};
        }
    }).then(this, [this](const dashboard::Attempt<std::string>& result) {
        isRegeneratingLocalApiKey_ = false;
        if (result.value) {
            log("Local API key regenerated from Dashboard settings.", LoggingService::LogLevel::info,
                "Settings");
            // The plain key is put into the working copy so that the pane can show it; the
            // settings themselves hold only its reference.
            settingsCopy_.localApiKey = *result.value;
            saveMessage_ = localized("API key updated.");
            saveMessageIsError_ = false;
            emit settingsCopyChanged();
        } else {
            saveMessage_ = errorDescription(result.error);
            saveMessageIsError_ = true;
        }
        emit saveStateChanged();
    });
}

}  // namespace corvane
