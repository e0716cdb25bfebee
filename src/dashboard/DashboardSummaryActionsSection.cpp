/*
 * Makes a meeting's summary again on a worker and keeps the one status line that this and other
 * meeting actions share. repeatSummary either refuses with a reason or marks the meeting's id as
 * busy, asks for the settings, hands them to rerun on a worker, and then frees the id and shows
 * the outcome. The line's text, meeting id and format change together in report and reportAbout,
 * which is what lets a rename rebuild the text and a deletion clear it. The generation taken at
 * the start decides whether an outcome may still reach the line.
 */
#include "dashboard/DashboardSummaryActionsSection.hpp"

#include <chrono>

#include "core/common/DecimalFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/MeetingActions.hpp"
#include "dashboard/SummaryRerunInput.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/SummaryProvidersFailedError.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;

constexpr std::string_view kComponent = "Dashboard";

// The reason a re-run failed, as the user reads it; none when it succeeded.
using RerunOutcome = std::optional<std::string>;

// "openai_compatible:gpt-4o-mini,cli:": each enabled entry with the model its module names.
std::string providerList(const AppSettings& settings, const SummaryProviderRegistry& registry) {
    std::string list;
    for (const auto& configuration : settings.summary.enabledProviders()) {
        if (!list.empty()) list += ",";
        list += std::string(toString(configuration.provider)) + ":";
        // The kind is already in the list when this may throw, so a failure costs that entry its
        // model alone and the loop goes on to the next entry.
        try {
            list += registry.module(configuration.provider).metadata(configuration, settings).model;
        } catch (const std::exception&) {
            // No module for the kind: the summary will fail on it, the list names no model.
        }
    }
    return list;
}

// Makes the folder's summary again and writes it in place. Blocks; logs its outcome.
RerunOutcome rerun(const DashboardDependencies& dependencies, const fs::path& folder,
                   const AppSettings& settings) {
    const std::string name = folder.filename().string();
    LoggingService& logger = *dependencies.loggingService;
    // The log keeps the whole English description; the status line may say it shorter.
    const auto failed = [&](const std::string& description,
                            std::optional<std::string> shown = std::nullopt) -> RerunOutcome {
        logger.log("Failed to repeat summary for " + name + ": " + description, Level::error, kComponent);
        // The returned optional holds a value even when the text is empty, and it is the value's
        // presence that tells repeatSummary of a failure.
        return shown ? std::move(*shown) : description;
    };
    // Failures are turned into a returned value here. An exception stored in the future would skip
    // the continuation in repeatSummary that takes a plain outcome, and the meeting's id would
    // stay in the busy set.
    try {
        const SummaryRerunInput rerun = SummaryRerunInput::read(folder);
        // Counted once, before the providers are called, so the starting and finishing log lines
        // carry the same number.
        const std::string transcriptChars = std::to_string(Unicode::graphemeCount(rerun.transcript));
        // A steady clock is not moved by changes to the system time, so the elapsed seconds stay
        // true; the time handed to writeSummary comes from the injected clock instead.
        const auto started = std::chrono::steady_clock::now();
        logger.log("Repeating summary for " + name +
                       ": providers=" + providerList(settings, *dependencies.summaryProviderRegistry) +
                       ", transcript_chars=" + transcriptChars +
                       ", metadata_frontmatter=" + (rerun.frontmatter ? "present" : "missing"),
                   Level::info, kComponent);
        const SummarizationService& service = *dependencies.summarizationService;
        const SummarizationResult result =
            service.summarizeWithMetadata(rerun.input, settings, folder, folder / "transcript.txt");
        // Taken before writeSummary, so elapsed_sec covers the summarizing and not the writing of
        // the result.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        // Reached only when summarizing returned a result; when it throws, this write does not
        // happen. Duration, speakers and frontmatter come from what was read in the folder, while
        // the model and provider are those that produced the new text, which need not be the first
        // one enabled.
        service.writeSummary(result.summary, folder, dependencies.clock->now(), rerun.duration,
                             rerun.speakers, result.provider.model, result.provider, std::nullopt,
                             rerun.frontmatter, std::nullopt, std::nullopt,
                             !settings.application.disableSummaryFooter);
        logger.log("Repeated summary for " + name +
                       ": provider=" + std::string(toString(result.provider.type)) +
                       ", model=" + result.provider.model + ", transcript_chars=" + transcriptChars +
                       ", summary_chars=" + std::to_string(Unicode::graphemeCount(result.summary)) +
                       ", elapsed_sec=" + fixedDecimal(elapsed.count(), 1),
                   Level::info, kComponent);
        return std::nullopt;
    } catch (const std::exception& error) {
        // What the providers said reads briefly, each provider's reason in the order tried.
        if (dynamic_cast<const SummarizationError*>(&error) ||
            dynamic_cast<const SummaryProvidersFailedError*>(&error))
            return failed(error.what(),
                          localized("Summary failed: %@", localizedSummaryFailure(std::current_exception())));
        // Other exceptions, from reading the folder or writing the summary for instance, get one
        // description that serves both the log and the status line.
        return failed(MeetingActions::describe(error));
    } catch (...) {
        // Something thrown that is not a std::exception has no what() to read, so a fixed sentence
        // stands for it.
        return failed(localized("Unknown summarization error."));
    }
}

}  // namespace

DashboardSummaryActionsSection::DashboardSummaryActionsSection(
    std::shared_ptr<const DashboardDependencies> dependencies, const std::uint64_t& generation,
    SummarySettings summarySettings, Refresh refresh)
    : DashboardSection(std::move(dependencies), generation),
      summarySettings_(std::move(summarySettings)),
      refresh_(std::move(refresh)) {}

// Shows a line that belongs to no meeting. Dropping the id and format along with the old text
// keeps a later rename or deletion of the earlier meeting from touching the new line. An empty
// StatusLine clears the line, which is how actionStarted and meetingDeleted use it.
void DashboardSummaryActionsSection::report(StatusLine message) {
    summaryActionMessage_ = std::move(message);
    messageMeetingID_.reset();
    messageFormat_ = nullptr;
    emit changed();
}

void DashboardSummaryActionsSection::actionStarted() {
    if (summaryActionMessage_.isError) report({});
}

// Keeps the pointer to the format, not a copy, so the format must outlive the line; the string
// literals passed in this class do. The format is kept untranslated because it is looked up again
// when the meeting is renamed.
void DashboardSummaryActionsSection::reportAbout(const RecentMeeting& meeting, const char* format,
                                                 bool isError) {
    summaryActionMessage_ = {localized(format, meeting.title), isError};
    messageMeetingID_ = meeting.id;
    messageFormat_ = format;
    emit changed();
}

void DashboardSummaryActionsSection::meetingRenamed(const RecentMeeting& meeting, const fs::path& folder,
                                                    const std::string& title) {
    // A null format means the line names no meeting, so there is nothing to rebuild.
    if (!messageFormat_ || messageMeetingID_ != meeting.id) return;
    RecentMeeting renamed = meeting;
    // The id is replaced by the new folder's path, so that a second rename or a deletion, arriving
    // with that id, still matches the line. With the format "Summary regenerated for %@.", a
    // meeting renamed from "Plan" to "Review" turns the line into "Summary regenerated for
    // Review.", in translation where there is one.
    renamed.id = folder.string();
    renamed.title = title;
    reportAbout(renamed, messageFormat_, summaryActionMessage_.isError);
}

void DashboardSummaryActionsSection::meetingDeleted(const RecentMeeting& meeting) {
    // An empty optional equals no string, so a line that names no meeting stays when a meeting is
    // deleted.
    if (messageMeetingID_ != meeting.id) return;
    report({});
}

bool DashboardSummaryActionsSection::canRepeatSummary(const RecentMeeting& meeting) const {
    return !repeatSummaryUnavailableReason(meeting);
}

std::optional<std::string> DashboardSummaryActionsSection::repeatSummaryUnavailableReason(
    const RecentMeeting& meeting) const {
    // Adds the one fact the meeting does not carry itself: whether a re-run for its id is under
    // way.
    return MeetingActions::repeatSummaryUnavailableReason(meeting, isResummarizing(meeting));
}

// Call on the GUI thread: the id set and the status line are changed here without a lock. The work
// goes settings, then worker, then settling, and each unwrap flattens a future that a continuation
// returned, so the caller's future also waits for the inner work.
QFuture<void> DashboardSummaryActionsSection::repeatSummary(const RecentMeeting& meeting) {
    const fs::path folder = meeting.folderURL;
    // Checked here as well as through canRepeatSummary, because the state may have changed since
    // the caller asked. A refusal is shown, logged and answered with a finished future, and the
    // busy set is not touched.
    if (const auto reason = repeatSummaryUnavailableReason(meeting)) {
        report(StatusLine::error(*reason));
        log("Repeat summary unavailable for " + folder.filename().string() + ": " + *reason, Level::warn,
            kComponent);
        return QtFuture::makeReadyFuture();
    }
    // Inserted before the settings are requested, so a second call made while they load already
    // finds the meeting busy. The changed signal sent by reportAbout on the next line announces
    // this insertion too.
    resummarizingMeetingIds_.insert(meeting.id);
    reportAbout(meeting, "Repeating summarization for %@...");

    const std::uint64_t started = generation();
    return summarySettings_()
        .then(dashboard::settlingPoint(),
              [alive = QPointer(this), dependencies = dependencies_, folder](const AppSettings& settings) {
                  // With the section gone the re-run is not started. A default-constructed QFuture
                  // is a cancelled one, so the continuation below does not run either.
                  if (!alive) return QFuture<RerunOutcome>();
                  return dashboard::run(dashboard::workers(), [dependencies, folder, settings] {
                      // The worker holds its own copies of the dependencies, folder and settings
                      // and nothing of the section, so once started it can finish even if the
                      // section is destroyed.
                      return rerun(*dependencies, folder, settings);
                  });
              })
        .unwrap()
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), started, meeting](const RerunOutcome& failure) {
                  // The raw this may dangle by now, so this test comes before any use of a member.
                  if (!alive) return QFuture<void>();
                  // The id leaves the set only when the work has ended, even when its outcome is
                  // no longer shown: until then the folder is still being written.
                  resummarizingMeetingIds_.erase(meeting.id);
                  // An outcome from an earlier generation leaves the line alone, but the id has
                  // just left the set, and the signal lets the view show that.
                  if (!isCurrent(started))
                      emit changed();
                  else if (failure)
                      report(StatusLine::error(*failure));
                  else
                      reportAbout(meeting, "Summary regenerated for %@.");
                  // Told even when the generation has moved on, because the summary was rewritten
                  // all the same. Meetings without a job id have nothing to report.
                  if (!failure && meeting.jobId && dependencies_->summaryRepeated)
                      dependencies_->summaryRepeated(*meeting.jobId);
                  // Only a success of the current generation refreshes the dashboard; the other
                  // cases finish at once.
                  if (failure || !isCurrent(started)) return QtFuture::makeReadyFuture();
                  return refresh_();
              })
        .unwrap();
}

}  // namespace corvane
