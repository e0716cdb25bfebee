/*
 * Asks the local Ollama server which models it has and which context lengths apply to one of them.
 * The requests pass through fetch, which turns transport failures and statuses outside 200 to 299
 * into OllamaModelDiscoveryError, so the callers parse bodies of successful replies only. The
 * model list is filtered, sorted and freed of duplicates by canonical name. Context details come
 * from two requests running at the same time, merged once both have ended. The object's members
 * are only read after construction, but the transport has to accept overlapping sends.
 */
#include "summary/providers/OllamaModelDiscoveryService.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/TransferErrorText.hpp"

namespace corvane {
namespace {

using json = nlohmann::json;

// Only the show request sets this; the tags and ps requests keep the default timeout of
// HTTPRequest.
constexpr auto kShowTimeout = std::chrono::seconds(60);

// Canonical (NFC) form for comparing and de-duplicating names; the text as given when ICU
// cannot normalize it.
std::string canonical(const std::string& text) {
    // ICU functions do nothing when handed a failed status, so it has to start as success and is
    // checked after each step that can fail.
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    const auto normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// Accepts an optional sign and then ASCII digits only, with nothing before or after. "+8192" gives
// 8192, while "+", "8k" and a number too large for 64 bits give nullopt.
std::optional<std::int64_t> parseInteger(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars understands a leading minus but not a plus, so the plus is dropped here. The
    // digit check above has already refused input such as "+-5", which would otherwise now read as
    // -5.
    if (word.front() == '+') word.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Splits the line at runs of spaces and tabs and accepts exactly two words, the first being
// "num_ctx". "num_ctx    8192" gives 8192; "num_ctx 8192 x" has three words and gives nullopt.
std::optional<std::int64_t> contextLengthOfLine(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < line.size()) {
        const auto begin = line.find_first_not_of(" \t", start);
        if (begin == std::string_view::npos) break;
        const auto end = line.find_first_of(" \t", begin);
        words.push_back(
            line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        start = end == std::string_view::npos ? line.size() : end;
    }
    if (words.size() != 2 || words[0] != "num_ctx") return std::nullopt;
    return parseInteger(words[1]);
}

}  // namespace

OllamaModelDiscoveryError OllamaModelDiscoveryError::unavailable(std::string_view detail) {
    return {Kind::unavailable, "Could not connect to local Ollama: " + std::string(detail),
            localized("Could not connect to local Ollama: %@", std::string(detail))};
}

OllamaModelDiscoveryError OllamaModelDiscoveryError::unavailable(const HTTPTransportError& failure) {
    // Without a localized sentence for this failure, the transport's own text is shown instead.
    const auto sentence =
        localizedTransferErrorDescription(std::make_exception_ptr(failure)).value_or(failure.what());
    return {Kind::unavailable, "Could not connect to local Ollama: " + std::string(failure.what()),
            localized("Could not connect to local Ollama: %@", sentence)};
}

OllamaModelDiscoveryError OllamaModelDiscoveryError::noModels() {
    return {Kind::noModels, "Ollama is running, but no local models were found.",
            localized("Ollama is running, but no local models were found.")};
}

OllamaModelDiscoveryService::OllamaModelDiscoveryService(std::shared_ptr<HTTPTransport> urlSession,
                                                         std::string baseURL)
    : urlSession_(urlSession ? std::move(urlSession) : CurlHTTPTransport::shared()),
      baseURL_(std::move(baseURL)) {}

std::string OllamaModelDiscoveryService::fetch(const HTTPRequest& request) const {
    HTTPResponse response;
    try {
        response = urlSession_->send(request);
    } catch (const HTTPTransportError& error) {
        throw OllamaModelDiscoveryError::unavailable(error);
    }
    // A status that is not a three-digit number counts as no HTTP reply at all, so this test must
    // come before the 2xx test, which would report it as an ordinary HTTP status.
    if (response.statusCode < 100 || response.statusCode > 999)
        throw OllamaModelDiscoveryError::unavailable("No HTTP response.");
    if (response.statusCode < 200 || response.statusCode > 299)
        throw OllamaModelDiscoveryError::unavailable("HTTP " + std::to_string(response.statusCode) + ".");
    // The explicit move is needed because a member of a local variable is not moved implicitly on
    // return; without it the whole body would be copied.
    return std::move(response.body);
}

std::vector<std::string> OllamaModelDiscoveryService::fetchModels() const {
    const auto body = fetch(HTTPRequest{.method = "GET", .url = baseURL_ + "/api/tags"});
    std::vector<std::string> names;
    // With exceptions off, text that is not JSON becomes a discarded value. That is not an object,
    // so it ends in the same error as a wrong structure.
    const auto document = json::parse(body, nullptr, false);
    const auto invalid = [] { return OllamaModelDiscoveryError::unavailable("Invalid response payload."); };
    if (!document.is_object() || !document.contains("models") || !document["models"].is_array())
        throw invalid();
    for (const auto& model : document["models"]) {
        // One malformed entry rejects the whole list, whereas an empty name is merely skipped
        // further down.
        if (!model.is_object() || !model.contains("name") || !model["name"].is_string()) throw invalid();
        names.push_back(model["name"].get<std::string>());
    }
    std::vector<std::pair<std::string, std::string>> keyed;  // canonical form, name as listed
    // Moving name in the same call is sound: std::move is only a cast, and the string is emptied
    // inside emplace_back, after canonical has already read it.
    for (auto& name : names)
        if (!name.empty()) keyed.emplace_back(canonical(name), std::move(name));
    // std::unique removes only neighbours, so equal keys must be sorted together first. The stable
    // sort keeps the server's order among them, so of two spellings of "é", composed and
    // decomposed, the one listed first survives. The order is by bytes, which puts "Zeta" before
    // "alpha".
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    // Tested after the filtering, so a list holding nothing but empty names also counts as having
    // no models.
    if (keyed.empty()) throw OllamaModelDiscoveryError::noModels();
    std::vector<std::string> result;
    for (auto& [key, name] : keyed) result.push_back(std::move(name));
    return result;
}

// Returns nullopt when no listed model matches, and also when the matching entry has no integer
// context length. The first match ends the search.
std::optional<std::int64_t> OllamaModelDiscoveryService::fetchRunningContextLength(
    std::string_view model) const {
    const auto body = fetch(HTTPRequest{.method = "GET", .url = baseURL_ + "/api/ps"});
    const auto document = json::parse(body);  // not JSON: the parser's own error
    if (!document.is_object() || !document.contains("models") || !document["models"].is_array() ||
        !std::all_of(document["models"].begin(), document["models"].end(),
                     [](const json& m) { return m.is_object(); }))
        throw OllamaModelDiscoveryError::unavailable("Invalid ps response payload.");
    const std::string wanted(Unicode::trimWhitespace(model));
    for (const auto& entry : document["models"]) {
        std::string name;
        if (entry.contains("model") && entry["model"].is_string())
            name = entry["model"].get<std::string>();
        else if (entry.contains("name") && entry["name"].is_string())
            name = entry["name"].get<std::string>();
        // A name with a tag matches the same name without one, in either direction: "llama3" finds
        // "llama3:latest" and the reverse. The colon in the prefix keeps "llama3" from matching
        // "llama3.1:8b".
        if (name == wanted || name.starts_with(wanted + ":") || wanted.starts_with(name + ":")) {
            const auto it = entry.find("context_length");
            if (it != entry.end() && it->is_number_integer()) return it->get<std::int64_t>();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

OllamaModelDiscoveryService::ContextInfo OllamaModelDiscoveryService::fetchShowContextInfo(
    std::string_view model) const {
    const HTTPRequest request{.method = "POST",
                              .url = baseURL_ + "/api/show",
                              .headers = {{"Content-Type", "application/json"}},
                              .body = json{{"model", std::string(Unicode::trimWhitespace(model))}}.dump(),
                              .timeout = kShowTimeout};
    // A body that is not JSON throws the parser's own exception here, not an
    // OllamaModelDiscoveryError.
    const auto document = json::parse(fetch(request));
    if (!document.is_object()) throw OllamaModelDiscoveryError::unavailable("Invalid show response payload.");
    ContextInfo info;
    const auto modelInfo = document.find("model_info");
    if (modelInfo != document.end() && modelInfo->is_object()) {
        // The key is matched by its ending because the part before it varies with the model, as in
        // "llama.context_length". If several keys match, the largest value is kept: 8192 and
        // 131072 give 131072.
        for (const auto& [key, value] : modelInfo->items()) {
            if (!key.ends_with(".context_length") || !value.is_number_integer()) continue;
            const auto length = value.get<std::int64_t>();
            info.modelMaxContextLength = std::max(info.modelMaxContextLength.value_or(length), length);
        }
    }
    const auto parameters = document.find("parameters");
    info.modelfileContextLength =
        parseModelfileContextLength(parameters != document.end() && parameters->is_string()
                                        ? std::optional(parameters->get<std::string>())
                                        : std::nullopt);
    return info;
}

OllamaModelDiscoveryService::ContextInfo OllamaModelDiscoveryService::fetchContextInfo(
    std::string_view model) const {
    // The worker thread gets its own copy of the name, so it does not rely on the memory behind
    // the caller's view. It also uses this object, which must outlive the call; both paths below
    // wait for the thread before leaving.
    const std::string name(model);
    auto show = std::async(std::launch::async, [this, name] { return fetchShowContextInfo(name); });
    std::optional<std::int64_t> running;
    try {
        running = fetchRunningContextLength(name);
    } catch (...) {
        // The show request still runs; wait for it before reporting the ps failure.
        try {
            // The result and any failure of the show request are dropped here, so that the ps
            // failure is the one reported.
            show.get();
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the ps exception and not the one
        // from show.
        throw;
    }
    // Rethrows a failure of the show request; the running length already found is then lost with
    // it.
    auto info = show.get();
    info.runningContextLength = running;
    return info;
}

// Walks the text by code point and tests each line as it ends; the first line with a valid number
// wins. For "num_ctx abc" followed by "num_ctx 4096", the first line gives nothing and the result
// is 4096.
std::optional<std::int64_t> OllamaModelDiscoveryService::parseModelfileContextLength(
    const std::optional<std::string>& parameters) {
    if (!parameters) return std::nullopt;
    std::string_view text = *parameters;
    std::size_t start = 0;
    std::size_t offset = 0;
    while (true) {
        const auto decoded = Unicode::decodeAt(text, offset);
        if (!decoded || Unicode::isLineBreak(decoded->codePoint)) {
            // This runs before the test for the end of the text, so a last line without a line
            // break is still examined.
            if (auto value = contextLengthOfLine(text.substr(start, offset - start))) return value;
            if (!decoded) return std::nullopt;
            start = decoded->next;
        }
        offset = decoded->next;
    }
}

}  // namespace corvane
