/*
 * Runs a transcript through the enabled summary providers in order and returns the first summary,
 * collecting the error of each one that fails on the way. Framing the transcript with metadata and
 * writing the result to disk are separate steps: `summarizeWithMetadata` passes its text on as
 * given, so a caller who wants the metadata included calls `summarizationInput` first, and
 * `writeSummary` afterwards. The provider context made in the constructor serves every run, and
 * the mutex guards only the writing.
 */
#include "summary/SummarizationService.hpp"

#include <algorithm>
#include <exception>

#include "core/common/AtomicFile.hpp"
#include "core/common/Error.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/SecretStoreFactory.hpp"
#include "summary/SummaryProvidersFailedError.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;

}  // namespace

// Members are initialized in the order the class declares them, so the context copies `logger`
// before `logger_` takes it by move. Declaring `logger_` ahead of `providerContext_` would give
// the context an emptied logger.
SummarizationService::SummarizationService(SummaryProviderRegistry providerRegistry,
                                           std::shared_ptr<SecretStoreProtocol> keychainStore,
                                           std::shared_ptr<HTTPTransport> session,
                                           std::shared_ptr<Sleeper> sleep, Logger logger)
    : providerRegistry_(std::move(providerRegistry)),
      providerContext_{keychainStore ? std::move(keychainStore) : SecretStoreFactory::makeDefault(),
                       HTTPJSONClient(std::move(session), std::move(sleep), logger), logger},
      logger_(std::move(logger)) {}

void SummarizationService::log(const std::string& message, Level level) const {
    // Calling an empty std::function would throw, and that would count as a provider's failure
    // inside the loop below.
    if (logger_) logger_(message, level);
}

SummarizationResult SummarizationService::summarizeWithMetadata(
    const std::string& transcript, const AppSettings& settings,
    const std::optional<std::filesystem::path>& workingDirectory,
    const std::optional<std::filesystem::path>& transcriptURL, std::stop_token stop) const {
    const auto configurations = settings.summary.enabledProviders();
    // From here on there is at least one entry, which the code after the loop relies on.
    if (configurations.empty()) throw SummarizationError::apiUnavailable();

    const std::string transcriptChars = std::to_string(Unicode::graphemeCount(transcript));
    // The lower bound of 1 affects only the log line: the settings go to the provider unchanged,
    // so a stored 0 is logged as 1.
    const std::string timeoutSec = std::to_string(std::max<std::int64_t>(1, settings.summary.timeoutSec));
    std::vector<SummaryProvidersFailedError::Attempt> failures;
    for (const auto& configuration : configurations) {
        const std::string kind(toString(configuration.provider));
        // Without a module for the kind, its raw value names it.
        std::string title = kind;
        // Looking up the module, its metadata and making the runner sit inside the try as well, so
        // an entry that can't even start gives way to the next one instead of ending the run.
        try {
            const auto& module = providerRegistry_.module(configuration.provider);
            title = module.title();
            // Taken before the run, so that both log lines and the returned result name the same
            // model.
            auto metadata = module.metadata(configuration, settings);
            log("Summary provider started: provider=" + kind + ", model=" + metadata.model +
                    ", transcript_chars=" + transcriptChars + ", timeout_sec=" + timeoutSec,
                Level::info);
            auto runner = module.makeRunner(providerContext_);
            if (auto line = module.runtimeLogMessage(configuration, workingDirectory, transcriptURL))
                log(*line, Level::info);
            // The stop token travels with the input, so a runner can notice a stop while it works.
            const SummaryProviderInput input{.transcript = transcript,
                                             .settings = settings,
                                             .configuration = configuration,
                                             .workingDirectory = workingDirectory,
                                             .transcriptURL = transcriptURL,
                                             .stop = stop};
            // Whatever text comes back counts as success, with no check for an empty one here; a
            // runner has to throw for the next entry to be tried.
            auto summary = runner->summarize(input);
            log("Summary provider completed: provider=" + kind + ", model=" + metadata.model +
                    ", summary_chars=" + std::to_string(Unicode::graphemeCount(summary)),
                Level::info);
            return SummarizationResult{std::move(summary), std::move(metadata)};
        } catch (...) {
            // Holds on to the exception with its own type after the handler ends, so that it can
            // be rethrown unchanged later.
            const std::exception_ptr error = std::current_exception();
            log("Summary provider failed: provider=" + kind +
                    ", error=" + errorDescription(error, "unknown error"),
                Level::warn);
            failures.push_back({std::move(title), error});
        }
    }
    // One provider's error is its own; several each keep their reason, the first as much as the
    // last. A stop ends the run as a stop.
    if (failures.size() == 1 || stop.stop_requested()) std::rethrow_exception(failures.back().error);
    throw SummaryProvidersFailedError(std::move(failures));
}

std::string SummarizationService::summarize(const std::string& transcript, const AppSettings& settings,
                                            const std::optional<std::filesystem::path>& workingDirectory,
                                            const std::optional<std::filesystem::path>& transcriptURL,
                                            std::stop_token stop) const {
    // Same run and same errors; only the provider metadata is dropped.
    return summarizeWithMetadata(transcript, settings, workingDirectory, transcriptURL, stop).summary;
}

std::string SummarizationService::summarizationInput(const std::string& transcript,
                                                     const std::optional<SummaryMetadata>& metadata) const {
    if (!metadata) return transcript;
    std::string block;
    for (const auto& line : SummaryMarkdown::metadataFrontmatter(*metadata)) {
        // Newlines go between lines, never after the last: "a" and "b" give "a\nb". Empty lines at
        // the very start vanish, since the block is still empty then.
        if (!block.empty()) block += '\n';
        block += line;
    }
    // Trimming serves only this test; a block with content is framed untrimmed.
    if (Unicode::trimWhitespace(block).empty()) return transcript;
    return framedInput(transcript, block);
}

std::string SummarizationService::framedInput(const std::string& transcript, std::string_view yamlBlock) {
    // The newline ahead of the closing fence is added here, so the block needs none at its end.
    return "Meeting metadata frontmatter:\n```yaml\n" + std::string(yamlBlock) + "\n```\n\nTranscript:\n" +
           transcript;
}

void SummarizationService::writeSummary(
    const std::string& summary, const std::filesystem::path& folder, TimePoint date,
    std::int64_t durationMinutes, std::int64_t speakers, const std::string& model,
    const std::optional<SummaryProviderMetadata>& provider, const std::optional<SummaryMetadata>& metadata,
    const std::optional<std::string>& preservedFrontmatter, const std::optional<std::string>& status,
    const std::optional<std::string>& summaryError, bool includeFooter) const {
    // Designated initializers must follow the order in which `Document` declares its fields.
    const SummaryMarkdown::Document document{.summary = summary,
                                             .date = date,
                                             .durationMinutes = durationMinutes,
                                             .speakers = speakers,
                                             .model = model,
                                             .provider = provider,
                                             .metadata = metadata,
                                             .preservedFrontmatter = preservedFrontmatter,
                                             .status = status,
                                             .summaryError = summaryError,
                                             .includeFooter = includeFooter};
    const std::string content = SummaryMarkdown::render(document);
    // Rendering is done by now, so the lock covers only the disk work and a failure to render
    // touches no file. The mutex belongs to this instance: writes made through another service are
    // not held back by it.
    std::lock_guard lock(writeMutex_);
    // The folder has to exist before a file can be written into it.
    createPrivateDirectories(folder);
    // One rename over the old file: whatever fails before it leaves the earlier summary whole.
    writeFileAtomically(folder / SummaryMarkdown::fileName, content);
}

}  // namespace corvane
