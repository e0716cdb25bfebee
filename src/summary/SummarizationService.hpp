#pragma once
// The one entry point that turns a meeting transcript into a summary: it puts the meeting's
// metadata ahead of the transcript, tries the enabled provider entries in settings order until
// one answers, and writes summary.md. It keeps no mutable state, so any number of summaries
// may run through one instance at once.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/Sleeper.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/settings/AppSettings.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummarizationResult.hpp"
#include "summary/SummaryMarkdown.hpp"
#include "summary/SummaryMetadata.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

class SummarizationService {
  public:
    using Logger = std::function<void(std::string_view message, LoggingService::LogLevel level)>;
    using TimePoint = std::chrono::system_clock::time_point;

    // Null arguments take the defaults: the default secret store, the process-wide curl
    // transport and a real sleeper. Without a logger the service logs nothing.
    explicit SummarizationService(
        SummaryProviderRegistry providerRegistry = SummaryProviderRegistry::defaultRegistry(),
        std::shared_ptr<SecretStoreProtocol> keychainStore = nullptr,
        std::shared_ptr<HTTPTransport> session = nullptr, std::shared_ptr<Sleeper> sleep = nullptr,
        Logger logger = {});

    // Tries the enabled entries in order; the first summary wins. Throws apiUnavailable when
    // no entry is enabled, otherwise the last entry's error unchanged.
    SummarizationResult summarizeWithMetadata(const std::string& transcript, const AppSettings& settings,
                                              const std::optional<std::filesystem::path>& workingDirectory,
                                              const std::optional<std::filesystem::path>& transcriptURL,
                                              std::stop_token stop = {}) const;
    // The same, the summary text only.
    std::string summarize(const std::string& transcript, const AppSettings& settings,
                          const std::optional<std::filesystem::path>& workingDirectory,
                          const std::optional<std::filesystem::path>& transcriptURL,
                          std::stop_token stop = {}) const;

    // The provider input: the transcript behind a fenced "Meeting metadata frontmatter" block,
    // or the transcript unchanged without metadata (or when the block is blank).
    std::string summarizationInput(const std::string& transcript,
                                   const std::optional<SummaryMetadata>& metadata) const;

    // The transcript behind a fenced block of meeting metadata, as providers are sent it; the
    // block goes in as it stands. Also frames an earlier frontmatter when a summary is redone.
    static std::string framedInput(const std::string& transcript, std::string_view yamlBlock);

    // Writes `folder`/summary.md (creating the folder), replacing an earlier one in a single
    // rename: a failure leaves the old file whole. Throws std::filesystem::filesystem_error.
    void writeSummary(const std::string& summary, const std::filesystem::path& folder, TimePoint date,
                      std::int64_t durationMinutes, std::int64_t speakers, const std::string& model,
                      const std::optional<SummaryProviderMetadata>& provider,
                      const std::optional<SummaryMetadata>& metadata,
                      const std::optional<std::string>& preservedFrontmatter,
                      const std::optional<std::string>& status,
                      const std::optional<std::string>& summaryError, bool includeFooter) const;

    const SummaryProviderRegistry& providerRegistry() const { return providerRegistry_; }
    const SummaryProviderRuntimeContext& providerContext() const { return providerContext_; }

  private:
    void log(const std::string& message, LoggingService::LogLevel level) const;

    SummaryProviderRegistry providerRegistry_;
    SummaryProviderRuntimeContext providerContext_;
    Logger logger_;
    // Two writes through one service never interleave.
    mutable std::mutex writeMutex_;
};

}  // namespace corvane
