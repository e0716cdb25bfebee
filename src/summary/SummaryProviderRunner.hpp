#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/networking/HTTPJSONClient.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

// What every runner may use, built once by the summarization service and shared by all of them.
struct SummaryProviderRuntimeContext {
    // Provider API keys are read from here under the reference the configuration stores.
    std::shared_ptr<SecretStoreProtocol> keychainStore;
    // Over the service's transport, sleeper and logger.
    HTTPJSONClient httpClient;
    // The service's logger, for a runner's own warnings; may be empty.
    HTTPJSONClient::Logger logger;
};

// One summarization request handed to a runner.
struct SummaryProviderInput {
    // The whole text to summarize: the transcript behind the meeting's metadata block.
    std::string transcript;
    AppSettings settings;
    SummaryProviderConfiguration configuration;
    std::optional<std::filesystem::path> workingDirectory;  // the meeting folder
    std::optional<std::filesystem::path> transcriptURL;     // its transcript file
    // Set when the caller gives up on the summary (a cancelled job); runners end their
    // requests and children early and fail.
    std::stop_token stop;
};

// The worker of one provider configuration: made for one attempt and dropped afterwards.
class SummaryProviderRunner {
  public:
    virtual ~SummaryProviderRunner() = default;
    virtual SummaryProvider provider() const = 0;
    // The summary text, or throws (SummarizationError for the failures it knows).
    virtual std::string summarize(const SummaryProviderInput& input) = 0;
};

}  // namespace corvane
