/*
 * Runs the update check and keeps what the sidebar shows of it: a busy flag, a message and the
 * newer version, if one was found. A check reads the language choice first, then a worker asks the
 * update service and logs, and the last lambda turns the outcome into a message and an offer. That
 * offer is what the download action later opens. The busy flag links the parts: it bars a second
 * check, and stopping clears it.
 */
#include "dashboard/DashboardUpdateSection.hpp"

#include "core/common/Error.hpp"
#include "core/common/JsonRead.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/TransferErrorText.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/updates/AppUpdateService.hpp"

namespace corvane {

namespace {

// What the worker brings back: a result, or the reason there is none.
struct UpdateCheckOutcome {
    std::optional<AppUpdateCheckResult> result;
    // Kept as an exception pointer so that its type survives the way back from the worker; the
    // message is chosen by that type.
    std::exception_ptr error;
};

// The failure in the interface language: the library's and the update service's own texts are
// English.
std::string localizedUpdateCheckError(const std::exception_ptr& error) {
    if (auto transfer = localizedTransferErrorDescription(error)) return std::move(*transfer);
    try {
        // Rethrown only to sort it by type; a type without its own text falls through the
        // catch-all to the general description below.
        std::rethrow_exception(error);
    } catch (const BadServerResponseError& failure) {
        return localized("The update server answered with HTTP status %@.",
                         std::to_string(failure.statusCode()));
    } catch (const JsonDecodeError&) {
        return localized("The update server's answer is not an update manifest.");
    } catch (...) {
    }
    return errorDescription(error);
}

}  // namespace

DashboardUpdateSection::DashboardUpdateSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                               const std::uint64_t& generation, LanguageChoice languageChoice)
    : DashboardSection(std::move(dependencies), generation), languageChoice_(std::move(languageChoice)) {}

void DashboardUpdateSection::checkForUpdates(bool userInitiated) {
    // A user's request during a silent check is dropped here too: that check keeps its own
    // `userInitiated` of false, so it still reports only a newer version.
    if (isCheckingForUpdates_) return;
    if (userInitiated) updateCheckMessage_ = StatusLine::info(localized("Checking for updates..."));
    // Before the first load the working copy holds the default "system", not the user's
    // choice: the stored language is read then.
    const std::optional<std::string> language = languageChoice_();
    runWhileBusy(
        isCheckingForUpdates_, UpdateCheckOutcome{},
        [dependencies = dependencies_, language] {
            UpdateCheckOutcome outcome;
            const auto logger = dependencies->loggingService;
            try {
                // The store is read on the worker, inside the try: settings that fail to load end
                // as a failed check.
                const std::string selection =
                    language ? *language : dependencies->appSettingsStore->load(*logger).application.locale;
                outcome.result = dependencies->appUpdateService->checkForUpdate(selection);
                logger->log("Update check completed. current=" + outcome.result->currentVersion +
                                ", latest=" + outcome.result->manifest.version +
                                ", updateAvailable=" + (outcome.result->isNewer ? "true" : "false"),
                            LoggingService::LogLevel::info, "Updates");
            } catch (const std::exception& error) {
                outcome.error = std::current_exception();
                logger->log("Update check failed: " + std::string(error.what()),
                            LoggingService::LogLevel::warn, "Updates");
            }
            return outcome;
        },
        [this, userInitiated](const UpdateCheckOutcome& outcome) {
            // Shown for silent checks too, unlike the two outcomes below.
            if (outcome.result && outcome.result->isNewer) {
                availableUpdate_ = outcome.result->manifest;
                updateCheckMessage_ = StatusLine::info(
                    localized("A new version is available: %@.", outcome.result->manifest.version));
            } else if (outcome.result) {
                // An offer from an earlier check goes even when this one is silent.
                availableUpdate_.reset();
                if (userInitiated)
                    updateCheckMessage_ = StatusLine::info(localized("You are using the latest version."));
            } else if (userInitiated) {
                // A failure leaves `availableUpdate_` alone, so a version found earlier can still
                // be opened. A silent failure appears only in the log.
                updateCheckMessage_ = StatusLine::error(
                    localized("Could not check for updates: %@", localizedUpdateCheckError(outcome.error)));
            }
        });
}

void DashboardUpdateSection::checkForUpdatesOnce() {
    if (didCheckOnce_) return;
    // Set before the outcome is known: a failed first check is not repeated by later starts.
    didCheckOnce_ = true;
    checkForUpdates(false);
}

void DashboardUpdateSection::openAvailableUpdateDownload() {
    if (!availableUpdate_) return;
    // A plain http download could be swapped on the way: only https is opened.
    const auto address = availableUpdate_->offeredDownloadURL();
    if (!address) {
        log("Update download not opened: its address is not https.", LoggingService::LogLevel::warn,
            "Updates");
        return;
    }
    if (dependencies_->openURL) {
        dependencies_->openURL(*address);
        return;
    }
    log("No opener for the update download " + *address + ".", LoggingService::LogLevel::info, "Updates");
}

void DashboardUpdateSection::stop() {
    if (!isCheckingForUpdates_) return;
    // `stopRefreshing()` has already moved the generation on, so the dropped check will not clear
    // this flag; left set, it would block every later check.
    isCheckingForUpdates_ = false;
    emit changed();
}

}  // namespace corvane
