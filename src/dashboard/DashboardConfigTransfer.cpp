// Settings export and import, and the replacement of the local API key. All three act on the
// stored settings, not on the working copy.
#include <QPromise>
#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/Error.hpp"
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

constexpr std::string_view kCalDAVPasswordKey = "caldav-password";
constexpr std::string_view kLocalAPIKeyKey = "local-api-key";

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

std::string providerKeyReference(const std::string& id) {
    return "summary-provider-" + id + "-api-key";
}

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

ImportedSecrets importedSecrets(const AppSettings& settings) {
    ImportedSecrets secrets;
    secrets.calDAVPassword = calDAVSettings(settings.automation).config.password;
    secrets.localAPIKey = localHTTPAPISettings(settings.automation).apiKey;
    for (const auto& entry : settings.summary.providers) {
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const std::string key = openAIAPIKey(entry);
        if (!trimmed(key).empty()) secrets.providerKeys.insert_or_assign(entry.id, key);
    }
    return secrets;
}

}  // namespace

// What the import's worker part did.
struct DashboardViewModel::ImportOutcome {
    std::exception_ptr error;
    bool stored = false;
    AppSettings settings;
};

AppSettings DashboardViewModel::decodeAppSettingsConfig(const std::string& bytes) {
    return nlohmann::json::parse(bytes).get<AppSettingsConfigFile>().appSettings();
}

std::string DashboardViewModel::generateAPIKey() {
    return lowercaseHex(secureRandomBytes(32));
}

SettingsImportReview DashboardViewModel::importReview(const AppSettings& imported) {
    SettingsImportReview review;
    const auto addAddress = [&review](const std::string& address) {
        if (!trimmed(address).empty() && !isLoopbackAddress(address))
            review.remoteAddresses.push_back(address);
    };
    for (const auto& entry : imported.summary.providers) {
        switch (entry.provider) {
            case SummaryProvider::commandLine: {
                const std::string command = trimmed(cliCommandLine(entry));
                review.commands.push_back(command.empty() ? cliCommandPreset(entry) : command);
                break;
            }
            case SummaryProvider::openAICompatible:
                addAddress(openAIEffectiveAPIURLString(entry));
                break;
            case SummaryProvider::localOllama:
                addAddress(ollamaEffectiveAPIURLString(entry));
                break;
        }
    }
    addAddress(calDAVSettings(imported.automation).config.url);

    const ImportedSecrets secrets = importedSecrets(imported);
    if (!trimmed(secrets.calDAVPassword).empty()) review.secrets.push_back(localized("CalDAV password"));
    if (!trimmed(secrets.localAPIKey).empty()) review.secrets.push_back(localized("Local API key"));
    for (const auto& [id, key] : secrets.providerKeys)
        review.secrets.push_back(localized("API key of summary provider %@", id));
    return review;
}

void DashboardViewModel::exportSettingsConfig() {
    const auto& chooser = dependencies_->settingsFileChooser;
    if (const std::optional<std::filesystem::path> file =
            chooser ? chooser->chooseExportFile() : std::nullopt) {
        exportSettingsConfig(*file);
    }
}

void DashboardViewModel::exportSettingsConfig(const std::filesystem::path& file) {
    const bool hadUnsavedSettings = hasUnsavedSettings();
    const auto dependencies = dependencies_;
    dashboard::run(dashboard::workers(), [dependencies, file]() -> std::exception_ptr {
        try {
            AppSettings settings = dependencies->appSettingsStore->load(*dependencies->loggingService);
            settings.removeSecretReferences();
            const nlohmann::json document = AppSettingsConfigFile(settings);
            writeFileAtomically(file, document.dump(2) + "\n");
            return nullptr;
        } catch (...) {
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
    if (settingsWriteRunning()) return;
    runImport(file);
}

void DashboardViewModel::runImport(std::filesystem::path file) {
    isImportingSettings_ = true;
    emit saveStateChanged();
    const auto fail = [this](std::exception_ptr error) {
        isImportingSettings_ = false;
        configTransferMessage_ = localized("Failed to load config: %@", errorDescription(error));
        configTransferMessageIsError_ = true;
        emit saveStateChanged();
    };
    dashboard::runAttempt<AppSettings>([file] {
        const auto bytes = readFileIfExists(file);
        if (!bytes) {
            throw std::filesystem::filesystem_error(
                "Cannot read the config file", file,
                std::make_error_code(std::errc::no_such_file_or_directory));
        }
        return decodeAppSettingsConfig(*bytes);
    }).then(this, [this, fail](const dashboard::Attempt<AppSettings>& decoded) {
        if (!decoded.value) return fail(decoded.error);
        const SettingsImportReview review = importReview(*decoded.value);
        if (!review.empty()) {
            const auto& confirmation = dependencies_->settingsImportConfirmation;
            // Nothing of the file is applied unless the user agreed to what it sets.
            if (!confirmation || !confirmation->confirmImport(review)) {
                isImportingSettings_ = false;
                emit saveStateChanged();
                return;
            }
        }
        const SettingsWorkingCopy snapshot = settingsCopy_;
        const bool launchAtLogin = settingsCopy_.launchAtLogin;
        const auto dependencies = dependencies_;
        dashboard::run(settingsWriteLane_.get(), [dependencies, imported = *decoded.value, launchAtLogin] {
            ImportOutcome outcome;
            SecretWriteJournal journal(*dependencies->keychainStore);
            try {
                AppSettings settings = imported;
                const ImportedSecrets secrets = importedSecrets(settings);
                settings.removeSecretReferences();
                // A command from a file runs only once the user switches it on here.
                for (auto& entry : settings.summary.providers) {
                    if (entry.provider == SummaryProvider::commandLine) entry.enabled = false;
                }
                const auto importSecret = [&journal](const std::string& secret, std::string_view key,
                                                     const std::function<void(const std::string&)>& assign) {
                    const std::string value = trimmed(secret);
                    if (value.empty()) return;
                    journal.write(std::string(key), value);
                    assign(std::string(key));
                };
                importSecret(secrets.calDAVPassword, kCalDAVPasswordKey, [&settings](const std::string& key) {
                    auto calDAV = calDAVSettings(settings.automation);
                    calDAV.passwordKeychainRef = key;
                    setCalDAVSettings(settings.automation, calDAV);
                });
                importSecret(secrets.localAPIKey, kLocalAPIKeyKey, [&settings](const std::string& key) {
                    auto api = localHTTPAPISettings(settings.automation);
                    api.apiKeyKeychainRef = key;
                    setLocalHTTPAPISettings(settings.automation, api);
                });
                for (auto& entry : settings.summary.providers) {
                    if (entry.provider != SummaryProvider::openAICompatible) continue;
                    const auto key = secrets.providerKeys.find(entry.id);
                    if (key == secrets.providerKeys.end()) continue;
                    importSecret(key->second, providerKeyReference(entry.id),
                                 [&entry](const std::string& reference) {
                                     setOpenAIAPIKeyKeychainRef(entry, reference);
                                 });
                }
                dependencies->appSettingsStore->save(settings);
                journal.commit();
                outcome.stored = true;
                outcome.settings = settings;
                if (settings.application.launchAtLogin != launchAtLogin &&
                    dependencies->launchAtLoginController)
                    dependencies->launchAtLoginController->setEnabled(settings.application.launchAtLogin);
            } catch (...) {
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
    if (outcome.settings.application.hideDockIcon != snapshot.hideDockIcon)
        DockIconController::apply(outcome.settings.application.hideDockIcon);
    if (dependencies_->localAPISettingsDidChange) dependencies_->localAPISettingsDidChange();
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
    isRegeneratingLocalApiKey_ = true;
    emit saveStateChanged();
    const auto dependencies = dependencies_;
    dashboard::run(settingsWriteLane_.get(), [dependencies]() -> dashboard::Attempt<std::string> {
        SecretWriteJournal journal(*dependencies->keychainStore);
        try {
            AppSettings settings =
                dependencies->appSettingsStore->loadForChange(*dependencies->loggingService);
            LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
            const std::string reference = api.apiKeyKeychainRef && !api.apiKeyKeychainRef->empty()
                                              ? *api.apiKeyKeychainRef
                                              : makeLowercaseUUID();
            const std::string key = generateAPIKey();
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
