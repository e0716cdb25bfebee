/*
 * Produces a meeting summary through Ollama's chat endpoint. A transcript up to the threshold goes
 * out in a single request; a longer one is cut into parts that are summarized one after another,
 * and a last request merges the partial summaries. Each request goes through send, which also
 * decodes the reply, and each summary must then pass validate. An exception at any stage ends the
 * whole run, so no partial result is returned.
 */
#include "summary/providers/OllamaSummaryProvider.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/common/Unicode.hpp"
#include "core/networking/URLComponents.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryHTTP.hpp"
#include "summary/SummaryPromptBuilder.hpp"
#include "summary/providers/OllamaChat.hpp"
#include "summary/providers/OllamaConfig.hpp"

namespace corvane {
namespace {

// Sources up to this many grapheme clusters skip the quality check, since a short summary is
// reasonable for them. The next limit also counts grapheme clusters, the last one code points.
constexpr std::size_t kShortSourceLimit = 2000;
constexpr std::size_t kMinimumSummaryLength = 120;
constexpr std::size_t kMinimumLetters = 40;

std::int64_t clamp(std::int64_t value, std::int64_t lower, std::int64_t upper) {
    return std::min(std::max(value, lower), upper);
}

std::string partInstructions(std::size_t index, std::size_t count) {
    return "\n\nYou are summarizing part " + std::to_string(index) + " of " + std::to_string(count) +
           " of one meeting transcript.\nProduce concise Markdown notes for this part only.\nInclude "
           "decisions, "
           "action items, risks, blockers, and important context.\nDo not copy raw timestamps or transcript "
           "lines.";
}

constexpr std::string_view kCombineInstructions =
    "\n\nCombine these partial meeting summaries into one final concise Markdown summary.\nRemove "
    "duplicates. "
    "Preserve concrete decisions, action items, risks, blockers, and names when present.\nDo not mention "
    "that the "
    "source was split into parts.";

}  // namespace

OllamaSummaryProvider::OllamaSummaryProvider(std::shared_ptr<SecretStoreProtocol> keychainStore,
                                             HTTPJSONClient httpClient, std::string baseURL)
    : keychainStore_(std::move(keychainStore)),
      httpClient_(std::move(httpClient)),
      baseURL_(std::move(baseURL)) {}

// Zero has no special meaning here, unlike in the two functions below: it is simply raised to
// 4096.
std::int64_t OllamaSummaryProvider::normalizedContextLength(std::int64_t value) {
    return clamp(value, 4096, 256000);
}

// Zero selects the default of 16000, while a negative value is clamped to 4000. The result is
// always positive, which the cast to an unsigned type in summarize relies on.
std::int64_t OllamaSummaryProvider::normalizedContextThreshold(std::int64_t value) {
    return clamp(value == 0 ? OllamaDefaults::chunkThreshold : value, 4000, 120000);
}

std::int64_t OllamaSummaryProvider::normalizedChunkSize(std::int64_t value) {
    return clamp(value == 0 ? OllamaDefaults::chunkSize : value, 2000, 60000);
}

// Packs whole lines into parts of at most maxChars grapheme clusters and cuts a line only when it
// alone is longer. With a limit of 7, "aaa\nbbb\ncccccccc" gives "aaa\nbbb" (3 + 1 + 3), then
// "ccccccc", then "c".
std::vector<std::string> OllamaSummaryProvider::splitIntoParts(std::string_view text,
                                                               std::int64_t maxCharsValue) {
    const auto maxChars = static_cast<std::size_t>(std::max<std::int64_t>(1, maxCharsValue));
    std::vector<std::string> parts;
    std::string current;
    std::size_t currentLength = 0;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto boundaries = Unicode::graphemeBoundaries(line);
        // Boundaries include both ends of the line, so there is one more than there are clusters.
        // An empty line must still yield one entry, or the subtraction would wrap around.
        const std::size_t length = boundaries.size() - 1;
        // The extra 1 is the newline that would join the line to the part. A line longer than
        // maxChars always makes this true when a part is open, so the assignment to current in the
        // long-line branch overwrites nothing.
        if (!current.empty() && currentLength + length + 1 > maxChars) {
            parts.push_back(std::move(current));
            current.clear();
            currentLength = 0;
        }
        if (length <= maxChars) {
            if (current.empty()) {
                current = std::string(line);
                currentLength = length;
            } else {
                current += '\n';
                current += line;
                currentLength += length + 1;
            }
        } else {
            std::size_t piece = 0;  // index into boundaries
            // The strict comparison leaves between 1 and maxChars clusters over. That rest stays
            // open as the current part, so following lines can still join it.
            while (length - piece > maxChars) {
                parts.emplace_back(
                    line.substr(boundaries[piece], boundaries[piece + maxChars] - boundaries[piece]));
                piece += maxChars;
            }
            current = std::string(line.substr(boundaries[piece]));
            currentLength = length - piece;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!current.empty()) parts.push_back(std::move(current));
    // Empty text, or text made only of newlines, produces no part above; it is returned whole, so
    // callers get at least one part.
    if (parts.empty()) parts.emplace_back(text);
    return parts;
}

void OllamaSummaryProvider::validate(std::string_view summary, std::string_view source) {
    if (Unicode::graphemeCount(source) <= kShortSourceLimit) return;
    const auto trimmed = Unicode::trimWhitespace(summary);
    if (Unicode::graphemeCount(trimmed) < kMinimumSummaryLength)
        throw SummarizationError::lowQualitySummary("Summary is too short for the transcript size.");
    std::size_t letters = 0;
    std::size_t offset = 0;
    while (auto decoded = Unicode::decodeAt(trimmed, offset)) {
        // Letters and combining marks both count, so scripts that write vowels as marks are not
        // undercounted. A long run of digits, dashes or table borders passes the length test but
        // fails this one.
        if ((U_GET_GC_MASK(static_cast<UChar32>(decoded->codePoint)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0)
            ++letters;
        offset = decoded->next;
    }
    if (letters < kMinimumLetters)
        throw SummarizationError::lowQualitySummary(
            "Summary does not contain enough natural language content.");
}

std::string OllamaSummaryProvider::parseSummary(std::string_view body) {
    const auto response = nlohmann::json::parse(body).get<OllamaChatResponse>();
    // Trimming serves only this test; the text is returned with its surrounding whitespace.
    if (Unicode::trimWhitespace(response.message.content).empty()) throw SummarizationError::emptySummary();
    return response.message.content;
}

std::string OllamaSummaryProvider::send(const SummaryProviderInput& input, const std::string& apiURL,
                                        std::string system, std::string user) const {
    const auto& configuration = input.configuration;
    const auto& summary = input.settings.summary;
    const OllamaChatRequest request{
        .model = ollamaEffectiveModel(configuration),
        .messages = {{"system", std::move(system)}, {"user", std::move(user)}},
        .stream = false,
        .options = {normalizedContextLength(ollamaEffectiveContextLength(configuration))}};
    // A stored timeout of 0 or less becomes 1. The retry count is handed on as stored.
    const auto timeout = static_cast<double>(std::max<std::int64_t>(1, summary.timeoutSec));
    const auto reply = sendSummary(httpClient_, nlohmann::json(request).dump(), apiURL, "", timeout,
                                   provider(), request.model, summary.retryCount, input.stop);
    return parseSummary(reply);
}

std::string OllamaSummaryProvider::summarizeInParts(const SummaryProviderInput& input,
                                                    const std::string& apiURL) const {
    const auto& configuration = input.configuration;
    // Chunk size and threshold are set independently, so there may be just one part: with a
    // threshold of 4000 and a chunk size of 60000, 5000 clusters give one part and still two
    // requests.
    const auto parts =
        splitIntoParts(input.transcript, normalizedChunkSize(ollamaEffectiveChunkSize(configuration)));
    const std::string base =
        SummaryPromptBuilder::systemPrompt(input.settings, ollamaEffectivePrompt(configuration));
    std::string combined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto partial = send(input, apiURL, base + partInstructions(i + 1, parts.size()), parts[i]);
        // Each partial summary is measured against its own part, so a short last part may have a
        // short summary.
        validate(partial, parts[i]);
        if (i > 0) combined += "\n\n";
        combined += "## Part " + std::to_string(i + 1) + "\n" + partial;
    }
    // The joined summaries are sent as one message and are not split again, so this request grows
    // with the number of parts.
    auto summary = send(input, apiURL, base + std::string(kCombineInstructions), std::move(combined));
    validate(summary, input.transcript);
    return summary;
}

std::string OllamaSummaryProvider::summarize(const SummaryProviderInput& input) {
    const auto& configuration = input.configuration;
    const std::string apiURL(Unicode::trimWhitespace(baseURL_ + "/api/chat"));
    if (apiURL.empty() || !URLComponents::parse(apiURL))
        throw SummarizationError::missingConfiguration("summary.providers[].apiURL");

    const auto threshold = normalizedContextThreshold(ollamaEffectiveChunkThreshold(configuration));
    // Counted in grapheme clusters, like the parts. At the default threshold, a transcript of
    // exactly 16000 still goes out whole and one of 16001 is split.
    if (Unicode::graphemeCount(input.transcript) > static_cast<std::size_t>(threshold))
        return summarizeInParts(input, apiURL);
    auto summary =
        send(input, apiURL,
             SummaryPromptBuilder::systemPrompt(input.settings, ollamaEffectivePrompt(configuration)),
             input.transcript);
    validate(summary, input.transcript);
    return summary;
}

}  // namespace corvane
