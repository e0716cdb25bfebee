#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "summary/SummaryProviderRunner.hpp"

namespace corvane {

// Summarizes through an OpenAI-compatible chat-completions endpoint: one POST of the system
// prompt and the transcript, the first choice's text back. The key is read from the secret
// store under the entry's reference, never from the payload.
class OpenAICompatibleRunner final : public SummaryProviderRunner {
  public:
    OpenAICompatibleRunner(std::shared_ptr<SecretStoreProtocol> keychainStore, HTTPJSONClient httpClient,
                           HTTPJSONClient::Logger logger = {});

    SummaryProvider provider() const override { return SummaryProvider::openAICompatible; }
    std::string summarize(const SummaryProviderInput& input) override;

    // The first choice's content as received; throws the decoder's error for a reply of another
    // shape and emptySummary when there is no choice or its content is blank.
    static std::string parseSummary(std::string_view body);

  private:
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    HTTPJSONClient httpClient_;
    HTTPJSONClient::Logger logger_;
};

}  // namespace corvane
