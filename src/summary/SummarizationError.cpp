/*
 * Builds the errors a failed summary is reported with. The constructor is private, so callers go
 * through the named factories, each of which fixes the kind and composes the finished message at
 * once; some then fill in the fields that belong to their kind. Endpoint addresses are reduced to
 * their safe form before they reach a message or a field. Output of a command-line tool goes two
 * ways: a one-line excerpt into the message, and the trimmed text into the fields.
 */
#include "summary/SummarizationError.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/common/Unicode.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/networking/HTTPJSONClient.hpp"

namespace corvane {
namespace {

// Counted in user-visible characters, not bytes; the leading "... " comes on top of it.
constexpr std::size_t kExcerptLimit = 4000;

std::string safeURL(std::string_view url) {
    return HTTPJSONClient::safeURLDescription(url);
}

// Spaces and tabs only: what the excerpt strips from each line.
std::string_view trimSpacesAndTabs(std::string_view text) {
    // If a first character to keep exists, a last one does too, so only this search needs the
    // check. The result is a view into `text` and must not outlive it.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

SummarizationError SummarizationError::missingConfiguration(std::string_view text) {
    return {Kind::missingConfiguration, "Missing summarization configuration: " + std::string(text) + "."};
}

// The message is composed from `url` before the move hands the same text to `apiURL_`, so both
// show the same address.
SummarizationError SummarizationError::network(const HTTPTransportError& error, std::string_view apiURL) {
    auto url = safeURL(apiURL);
    SummarizationError result(Kind::network,
                              "Summary API network error for " + url + ": " + networkDescription(error));
    result.apiURL_ = std::move(url);
    return result;
}

// Shared by `server` and `http`, which differ only in kind and lead. The status is not checked
// against the kind: the caller decides which one 503 or 404 belongs to.
SummarizationError SummarizationError::withStatus(Kind kind, std::string_view lead, int statusCode,
                                                  std::string_view apiURL) {
    auto url = safeURL(apiURL);
    SummarizationError result(kind,
                              std::string(lead) + " " + url + ": HTTP " + std::to_string(statusCode) + ".");
    result.statusCode_ = statusCode;
    result.apiURL_ = std::move(url);
    return result;
}

SummarizationError SummarizationError::server(int statusCode, std::string_view apiURL) {
    return withStatus(Kind::server, "Summary API server error for", statusCode, apiURL);
}

SummarizationError SummarizationError::http(int statusCode, std::string_view apiURL) {
    return withStatus(Kind::http, "Summary API request failed for", statusCode, apiURL);
}

SummarizationError SummarizationError::lowQualitySummary(std::string_view reason) {
    return {Kind::lowQualitySummary, "Summary API returned an unusable summary: " + std::string(reason)};
}

SummarizationError SummarizationError::cliFailed(std::int32_t exitCode, std::string_view stdoutText,
                                                 std::string_view stderrText, std::string_view transcriptPath,
                                                 std::string_view command) {
    // The excerpts keep line breaks in the tool's output from splitting the message; the path and
    // the command go in as given.
    SummarizationError result(Kind::cliFailed, "Summary CLI failed: exit_code=" + std::to_string(exitCode) +
                                                   ", stderr=" + outputExcerpt(stderrText) +
                                                   ", stdout=" + outputExcerpt(stdoutText) +
                                                   ", transcript=" + std::string(transcriptPath) +
                                                   ", command=" + std::string(command));
    result.exitCode_ = exitCode;
    // Unlike the excerpts above, these keep their inner line breaks and are not cut at the excerpt
    // limit.
    result.cliStandardOutput_ = Unicode::trimWhitespace(stdoutText);
    result.cliStandardError_ = Unicode::trimWhitespace(stderrText);
    return result;
}

SummarizationError SummarizationError::cliTimeout(double timeoutSeconds, std::string_view transcriptPath,
                                                  std::string_view command) {
    // Whole seconds, the fraction dropped; a value past what an integer holds is clamped.
    const double whole = std::isfinite(timeoutSeconds) ? std::trunc(timeoutSeconds) : 0.0;
    // Converting a double outside the integer's range is undefined, and 9.0e18 lies just below the
    // largest long long, about 9.22e18. A limit of 299.9 becomes 299; infinity and NaN have
    // already become 0.
    const auto seconds = static_cast<long long>(std::fmax(std::fmin(whole, 9.0e18), -9.0e18));
    SummarizationError result(Kind::cliTimeout, "Summary CLI timed out after " + std::to_string(seconds) +
                                                    "s: transcript=" + std::string(transcriptPath) +
                                                    ", command=" + std::string(command));
    result.timeoutSeconds_ = seconds;
    return result;
}

SummarizationError SummarizationError::cliOutputTooLarge(std::size_t limitBytes,
                                                         std::string_view transcriptPath,
                                                         std::string_view command) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // Only an exact multiple is given in MiB: 8388608 reads "8 MiB", while 1000000 stays "1000000
    // bytes".
    const std::string limit = limitBytes % kMiB == 0 ? std::to_string(limitBytes / kMiB) + " MiB"
                                                     : std::to_string(limitBytes) + " bytes";
    return {Kind::cliOutputTooLarge, "Summary CLI output exceeded the " + limit + " limit: transcript=" +
                                         std::string(transcriptPath) + ", command=" + std::string(command)};
}

// `SummarizationService` throws this before trying anything when no provider is enabled.
SummarizationError SummarizationError::apiUnavailable() {
    return {Kind::apiUnavailable, "Summary API is unavailable."};
}

SummarizationError SummarizationError::invalidResponse() {
    return {Kind::invalidResponse, "Summary API returned an invalid response."};
}

SummarizationError SummarizationError::emptySummary() {
    return {Kind::emptySummary, "Summary API returned an empty summary."};
}

std::string SummarizationError::networkDescription(const HTTPTransportError& error) {
    std::string text = error.what();
    // The code is optional; without one the description stands alone.
    if (error.code()) text += " (curl error " + std::to_string(*error.code()) + ")";
    return text;
}

std::string SummarizationError::outputExcerpt(std::string_view output) {
    const std::string_view trimmed = Unicode::trimWhitespace(output);
    std::string joined;
    // CR LF, lone CR and LF all end a line; blank lines drop out.
    std::size_t start = 0;
    // `start` may equal the size after a final line break; `substr` then yields an empty piece,
    // which is dropped. The pair CR LF needs no case of its own, as the empty piece between the
    // two drops out as well: "a\r\n\r\n b" becomes "a | b".
    while (start <= trimmed.size()) {
        const auto end = trimmed.find_first_of("\r\n", start);
        const auto piece = trimSpacesAndTabs(
            trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) {
            if (!joined.empty()) joined += " | ";
            joined += piece;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Returning here also means the count below is only taken of text that has at least one
    // character.
    if (joined.empty()) return "<empty>";
    const auto boundaries = Unicode::graphemeBoundaries(joined);
    // The boundaries include both ends of the text, hence one more than there are characters.
    const std::size_t count = boundaries.size() - 1;
    if (count <= kExcerptLimit) return joined;
    // Keeps the end of the output. With 4500 characters the cut falls at boundary 500, so the last
    // 4000 remain, and cutting at a boundary never splits a multi-byte character.
    return "... " + joined.substr(boundaries[count - kExcerptLimit]);
}

}  // namespace corvane
