#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "summary/SummaryProviderRunner.hpp"
#include "summary/providers/OllamaConfig.hpp"

namespace corvane {

// Summarizes through a local Ollama server's "/api/chat": a short transcript in one request; a
// long one in parts cut at line feeds, each summarized alone, then one request that combines
// the partial summaries. Every answer must look like a summary before it is used.
class OllamaSummaryProvider final : public SummaryProviderRunner {
  public:
    // `baseURL` is the server's address without a path. The key store is never used: this
    // kind sends no key.
    OllamaSummaryProvider(std::shared_ptr<SecretStoreProtocol> keychainStore, HTTPJSONClient httpClient,
                          std::string baseURL = std::string(OllamaDefaults::baseURLString));

    SummaryProvider provider() const override { return SummaryProvider::localOllama; }
    std::string summarize(const SummaryProviderInput& input) override;

    // The stored sizes as used: 0 means the default where the kind has one, then the bounds.
    static std::int64_t normalizedContextLength(std::int64_t value);     // 4096 … 256000
    static std::int64_t normalizedContextThreshold(std::int64_t value);  // 4000 … 120000
    static std::int64_t normalizedChunkSize(std::int64_t value);         // 2000 … 60000

    // The parts of a long text: whole lines joined while they fit in `maxChars` characters;
    // a longer line is cut into pieces of `maxChars`.
    static std::vector<std::string> splitIntoParts(std::string_view text, std::int64_t maxChars);
    // Throws lowQualitySummary when the answer cannot be a summary of a source this long.
    static void validate(std::string_view summary, std::string_view source);
    // The answer's content as received; emptySummary when blank; the decoder's error otherwise.
    static std::string parseSummary(std::string_view body);

  private:
    std::string send(const SummaryProviderInput& input, const std::string& apiURL, std::string system,
                     std::string user) const;
    std::string summarizeInParts(const SummaryProviderInput& input, const std::string& apiURL) const;

    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    HTTPJSONClient httpClient_;
    std::string baseURL_;
};

}  // namespace corvane
