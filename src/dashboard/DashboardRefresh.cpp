#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/Error.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {

namespace {

constexpr std::string_view kSignatureSeparator = "\x1f";

std::string joinedSignature(const std::vector<std::string>& parts) {
    std::string signature;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) signature += kSignatureSeparator;
        signature += parts[i];
    }
    return signature;
}

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::vector<SummaryProviderConfiguration> DashboardViewModel::normalizedLoadedSummaryProviderConfigurations(
    const AppSettings& settings, const SummaryProviderRegistry& registry) {
    auto entries = settings.summary.providers;
    if (entries.empty()) {
        try {
            entries.push_back(registry.defaultConfiguration(SummaryProvider::openAICompatible));
        } catch (...) {
            // A new id, the OpenAI-compatible kind, enabled, an empty payload.
            entries.push_back(SummaryProviderConfiguration{});
        }
    }
    for (auto& entry : entries) entry = registry.normalize(entry);
    return entries;
}

SettingsWorkingCopy DashboardViewModel::loadSettings(const DashboardDependencies& dependencies) {
    return workingCopy(dependencies.appSettingsStore->loadForChange(*dependencies.loggingService),
                       dependencies);
}

SettingsWorkingCopy DashboardViewModel::workingCopy(const AppSettings& settings,
                                                    const DashboardDependencies& dependencies) {
    SecretStoreProtocol& keychain = *dependencies.keychainStore;
    const SummaryProviderRegistry& registry = *dependencies.summaryProviderRegistry;
    SettingsWorkingCopy copy;

    copy.summaryEnabled = settings.summary.enabled;
    copy.summarySpeakerContext = settings.summary.speakerContext;
    copy.summaryProviderEntries = normalizedLoadedSummaryProviderConfigurations(settings, registry);
    for (const auto& entry : copy.summaryProviderEntries) {
        const auto reference = openAIAPIKeyKeychainRef(entry);
        if (!reference) continue;
        // Entries sharing an id: the last one's key wins, as the local API's settings do.
        if (auto key = keychain.load(*reference))
            copy.summaryProviderAPIKeys.insert_or_assign(entry.id, std::move(*key));
    }

    const LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
    copy.localApiKey = api.apiKeyKeychainRef ? keychain.load(*api.apiKeyKeychainRef).value_or("") : "";
    copy.localHTTPAPIEnabled = api.enabled;
    copy.localHTTPAPIPort = api.port;

    copy.automationSourceSettings = automationSettingsSnapshot(settings);

    const CalDAVAutomationSettings calDAV = calDAVSettings(settings.automation);
    copy.calDAVEnabled = calDAV.enabled;
    copy.calDAVCalendarID = calDAV.name;
    copy.caldavURL = calDAV.config.url;
    copy.caldavUsername = calDAV.config.username;
    const bool passwordStored = calDAV.passwordKeychainRef && keychain.load(*calDAV.passwordKeychainRef);
    copy.caldavPassword = passwordStored ? std::string(SettingsWorkingCopy::storedPasswordMask) : "";

    const AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
    copy.calendarAutopilotEnabled = autopilot.enabled;
    copy.calendarAutopilotFilter = autopilot.filter;
    copy.calendarAutopilotStartLeadSec = autopilot.startLeadSec;
    copy.calendarAutopilotStopGraceSec = autopilot.stopGraceSec;
    copy.calendarAutopilotPreEndNotificationSec = autopilot.preEndNotificationSec;
    copy.calendarAutopilotMuteMicrophone = autopilot.muteMicrophone;
    copy.calendarAutopilotParticipantCountMode = autopilot.participantCountMode;
    copy.calendarAutopilotParticipantCount = autopilot.participantCount;
    copy.calendarAutopilotPollIntervalSec = autopilot.pollIntervalSec;

    copy.languageSelection = settings.application.locale;
    copy.launchAtLogin = settings.application.launchAtLogin;
    copy.hideDockIcon = settings.application.hideDockIcon;
    copy.showNotifications = settings.application.showNotifications;
    copy.disableSummaryFooter = settings.application.disableSummaryFooter;

    const FluidAudioSTTConfig stt = fluidAudioSTTConfig(settings.transcription);
    copy.fluidAudioSTTThreshold = stt.threshold;
    copy.fluidAudioSTTSpeakersMode = stt.speakersMode;
    copy.fluidAudioSTTSpeakersCount = stt.speakersCount;
    copy.microphoneVoiceProcessingEnabled = settings.recording.microphoneVoiceProcessingEnabled;
    return copy;
}

std::string DashboardViewModel::secretDigest(std::string_view secret, std::string_view key) {
    if (secret.empty()) return {};
    // Keyed, so that the fingerprint of a short password cannot be looked up in a table.
    return QMessageAuthenticationCode::hash(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())),
                                            QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::vector<std::string> DashboardViewModel::settingsSignatureParts(const SettingsWorkingCopy& copy) const {
    return settingsSignatureParts(copy, *dependencies_->summaryProviderRegistry, signatureKey_);
}

std::vector<std::string> DashboardViewModel::settingsSignatureParts(const SettingsWorkingCopy& copy,
                                                                    const SummaryProviderRegistry& registry,
                                                                    std::string_view key) {
    const auto secretDigest = [key](std::string_view secret) {
        return DashboardViewModel::secretDigest(secret, key);
    };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    const auto trimmed = [](const std::string& text) { return std::string(trimmingWhitespaceAtEnds(text)); };
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : copy.summaryProviderEntries) entries.push_back(registry.normalize(entry));
    nlohmann::json keys = nlohmann::json::object();
    for (const auto& [id, key] : copy.summaryProviderAPIKeys) keys[id] = secretDigest(key);
    const nlohmann::json windowObserver =
        windowObserverSettings(copy.automationSourceSettings.automation).normalized();
    const std::string password = SettingsWorkingCopy::isMaskedPassword(copy.caldavPassword)
                                     ? std::string("stored-password")
                                     : secretDigest(trimmed(copy.caldavPassword));
    return {
        flag(copy.summaryEnabled),
        copy.summarySpeakerContext,
        entries.dump(),
        keys.dump(),
        secretDigest(trimmed(copy.localApiKey)),
        flag(copy.localHTTPAPIEnabled),
        std::to_string(copy.localHTTPAPIPort),
        windowObserver.dump(),
        flag(copy.calDAVEnabled),
        trimmed(copy.calDAVCalendarID),
        trimmed(copy.caldavURL),
        trimmed(copy.caldavUsername),
        password,
        flag(copy.calendarAutopilotEnabled),
        copy.calendarAutopilotFilter,
        std::to_string(copy.calendarAutopilotStartLeadSec),
        std::to_string(copy.calendarAutopilotStopGraceSec),
        std::to_string(copy.calendarAutopilotPreEndNotificationSec),
        flag(copy.calendarAutopilotMuteMicrophone),
        copy.calendarAutopilotParticipantCountMode,
        std::to_string(copy.calendarAutopilotParticipantCount),
        std::to_string(copy.calendarAutopilotPollIntervalSec),
        copy.languageSelection,
        flag(copy.launchAtLogin),
        flag(copy.hideDockIcon),
        flag(copy.showNotifications),
        flag(copy.disableSummaryFooter),
        shortestDecimal(copy.fluidAudioSTTThreshold),
        copy.fluidAudioSTTSpeakersMode,
        std::to_string(copy.fluidAudioSTTSpeakersCount),
        flag(copy.microphoneVoiceProcessingEnabled),
    };
}

std::string DashboardViewModel::currentSettingsSignature() const {
    return joinedSignature(settingsSignatureParts(settingsCopy_));
}

void DashboardViewModel::setSavedBaseline(std::vector<std::string> parts) {
    savedSettingsSignature_ = joinedSignature(parts);
    savedSignatureParts_ = std::move(parts);
}

void DashboardViewModel::applyLoadedSettings(SettingsWorkingCopy copy) {
    settingsCopy_ = std::move(copy);
    selectedSummaryProviderConfigurationID_ =
        settingsCopy_.summaryProviderEntries.empty()
            ? std::nullopt
            : std::optional<std::string>(settingsCopy_.summaryProviderEntries.front().id);
    verifiedCalendarConnectionSignature_ =
        settingsCopy_.calendarConnectionFieldsReady() && settingsCopy_.calendarSelectionReady()
            ? std::optional<std::string>(settingsCopy_.calendarConnectionSignature())
            : std::nullopt;
    setSavedBaseline(settingsSignatureParts(settingsCopy_));
    hasLoadedSettings_ = true;
}

}  // namespace corvane
