/*
 * Checks for a newer version on a worker and opens its download on request. A check that the user
 * asked for reports its progress and its outcome, whichever it is, while an automatic one speaks
 * up only when it finds a newer version. The manifest found is kept in availableUpdate_, which
 * openAvailableUpdateDownload relies on.
 */
#include "core/localization/Localized.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/updates/AppUpdateService.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

namespace {

// What the worker brings back: a result, or the reason there is none.
struct UpdateCheckOutcome {
    // Empty when the check threw; error then holds the reason.
    std::optional<AppUpdateCheckResult> result;
    std::string error;
};

}  // namespace

void DashboardViewModel::checkForUpdates(bool userInitiated) {
    // One check at a time: a request made during an automatic check is dropped, and that check
    // still ends as an automatic one.
    if (isCheckingForUpdates_) return;
    isCheckingForUpdates_ = true;
    if (userInitiated) {
        updateCheckMessage_ = localized("Checking for updates...");
        updateCheckMessageIsError_ = false;
    }
    emit updateChanged();

    const std::uint64_t generation = generation_;
    // Before the first load the working copy holds the default "system", not the user's
    // choice: the stored language is read then.
    std::optional<std::string> language;
    if (!settings_.needsLoad()) language = settings_.settingsCopy().languageSelection;
    dashboard::runLoad(UpdateCheckOutcome{}, [dependencies = dependencies_, language] {
        UpdateCheckOutcome outcome;
        const auto logger = dependencies->loggingService;
        // Loading the settings is inside the try too, so a failure there is reported like a failed
        // check.
        try {
            const std::string selection =
                language ? *language : dependencies->appSettingsStore->load(*logger).application.locale;
            outcome.result = dependencies->appUpdateService->checkForUpdate(selection);
            logger->log("Update check completed. current=" + outcome.result->currentVersion +
                            ", latest=" + outcome.result->manifest.version +
                            ", updateAvailable=" + (outcome.result->isNewer ? "true" : "false"),
                        LoggingService::LogLevel::info, "Updates");
        } catch (const std::exception& error) {
            outcome.error = error.what();
            logger->log("Update check failed: " + outcome.error, LoggingService::LogLevel::warn, "Updates");
        }
        return outcome;
    }).then(this, [this, generation, userInitiated](const UpdateCheckOutcome& outcome) {
        // A check begun in an earlier generation changes neither the offer nor the message.
        if (!isCurrent(generation)) return;
        isCheckingForUpdates_ = false;
        // Shown whoever asked, because a new version is news even after an automatic check.
        if (outcome.result && outcome.result->isNewer) {
            availableUpdate_ = outcome.result->manifest;
            updateCheckMessage_ =
                localized("A new version is available: %@.", outcome.result->manifest.version);
            updateCheckMessageIsError_ = false;
        } else if (outcome.result) {
            // An offer found by an earlier check is withdrawn even when this one was automatic;
            // only the message waits for a user's request.
            availableUpdate_.reset();
            if (userInitiated) {
                updateCheckMessage_ = localized("You are using the latest version.");
                updateCheckMessageIsError_ = false;
            }
        } else if (userInitiated) {
            // The offer is left alone, since a failed check says nothing about whether it still
            // holds. After an automatic check the failure appears only in the log.
            updateCheckMessage_ = localized("Could not check for updates: %@", outcome.error);
            updateCheckMessageIsError_ = true;
        }
        emit updateChanged();
    });
}

void DashboardViewModel::openAvailableUpdateDownload() {
    if (!availableUpdate_) return;
    // A plain http download could be swapped on the way: only https is opened.
    const auto address = availableUpdate_->offeredDownloadURL();
    if (!address) {
        log("Update download not opened: its address is not https.", LoggingService::LogLevel::warn,
            "Updates");
        return;
    }
    // The opener is an optional callback; without one the address goes to the log instead.
    if (dependencies_->openURL) {
        dependencies_->openURL(*address);
        return;
    }
    log("No opener for the update download " + *address + ".", LoggingService::LogLevel::info, "Updates");
}

}  // namespace corvane
