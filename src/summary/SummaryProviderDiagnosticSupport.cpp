/*
 * Checks the values a provider health check is about to use and sends its single test request. The
 * validators run from general to specific tests and stop at the first that fails, so the user gets
 * one message per attempt. Problems they find, transport errors and unwanted replies leave as
 * SummaryProviderDiagnosticError, whose kind tells them apart and whose text is already
 * translated. The helpers keep no state between calls.
 */
#include "summary/SummaryProviderDiagnosticSupport.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>

#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/HTTPJSONClient.hpp"
#include "core/networking/URLComponents.hpp"
#include "summary/SummaryProviderDiagnosticError.hpp"

namespace corvane {
namespace {

using Kind = SummaryProviderDiagnosticError::Kind;

// Counted in bytes, not characters.
constexpr std::size_t kErrorBodyLimit = 500;

// Each "%@" of `text` filled in order.
std::string fill(std::string text, std::initializer_list<std::string_view> arguments) {
    // The search moves past each inserted argument, so a "%@" inside a URL or an error text is not
    // taken for a placeholder. With "HTTP 404 from %@%@", "host" goes in at 14 and the search goes
    // on from 18, where ": gone" lands.
    std::size_t from = 0;
    for (const auto argument : arguments) {
        const auto at = text.find("%@", from);
        // A translation with fewer placeholders drops the remaining arguments; one with more keeps
        // the extra "%@" as they are.
        if (at == std::string::npos) break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

// The translated message with each "%@" filled in order.
std::string format(const char* english, std::initializer_list<std::string_view> arguments) {
    return fill(localized(english), arguments);
}

// `english` is the lookup key of the translation, so changing a message here also means changing
// its key in the translations. As this does not return, the validators can go straight on after
// each check.
[[noreturn]] void invalid(const char* english, std::string_view field) {
    throw SummaryProviderDiagnosticError(Kind::invalidConfiguration, format(english, {field}));
}

// Works on decoded code points rather than bytes, so "é" is judged once as a letter and not as two
// unrelated bytes.
template <typename Predicate>
bool anyCodePoint(std::string_view text, Predicate&& predicate) {
    std::size_t offset = 0;
    while (auto decoded = Unicode::decodeAt(text, offset)) {
        if (predicate(decoded->codePoint)) return true;
        offset = decoded->next;
    }
    return false;
}

bool isControlOrFormat(char32_t c) {
    // Format characters, such as the zero-width space U+200B, are invisible but belong to a
    // different Unicode category than control characters, hence the second test.
    return Unicode::isControl(c) || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

bool isAlphanumeric(char32_t c) {
    // U_GET_GC_MASK yields a single bit for the character's general category, so one AND tests for
    // letters, marks and numbers together. "_" is punctuation and fails here; validateToken admits
    // it through its own list.
    const auto mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

void requireNoSurroundingWhitespace(std::string_view text, std::string_view field) {
    // Trimming can only shorten the text, so comparing sizes is enough. The input is rejected
    // rather than quietly corrected. Text of nothing but spaces is reported here, before the
    // callers' tests for emptiness.
    if (Unicode::trimWhitespace(text).size() != text.size())
        invalid("%@ has leading or trailing whitespace.", field);
}

}  // namespace

std::string SummaryProviderDiagnosticSupport::validateURL(std::string_view text, std::string_view field) {
    requireNoSurroundingWhitespace(text, field);
    if (text.empty()) invalid("%@ is empty.", field);
    if (anyCodePoint(text, [](char32_t c) { return Unicode::isWhitespace(c) || Unicode::isLineBreak(c); }))
        invalid("%@ contains whitespace.", field);
    if (anyCodePoint(text, isControlOrFormat)) invalid("%@ contains control characters.", field);
    const auto parts = URLComponents::parse(text);
    // A failed parse or a missing scheme leaves this empty, which the test below rejects.
    std::string scheme = parts && parts->scheme ? *parts->scheme : std::string();
    // Lower case serves the comparison only, so "HTTPS" is accepted. The cast to unsigned char is
    // needed because std::tolower is undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // `!parts` must stay first: it keeps the host from being read out of an empty optional.
    if (!parts || (scheme != "http" && scheme != "https") || parts->host().empty())
        invalid("%@ must be a valid http(s) URL.", field);
    // The result is written out from the parsed parts, not copied from `text`.
    return parts->string();
}

std::string SummaryProviderDiagnosticSupport::validateToken(std::string_view text, std::string_view field,
                                                            bool allowSlash) {
    requireNoSurroundingWhitespace(text, field);
    if (text.empty()) invalid("%@ is empty.", field);
    if (anyCodePoint(text, [](char32_t c) { return Unicode::isWhitespace(c) || Unicode::isLineBreak(c); }))
        invalid("%@ contains whitespace.", field);
    const std::string_view allowed = allowSlash ? "._:-+/" : "._:-+";
    // The 0x80 bound must precede the cast to char, which would keep just the low byte: the symbol
    // U+212E would turn into 0x2E, a dot, and pass. "llama3:8b" is accepted either way, "a/b" only
    // with `allowSlash`.
    if (anyCodePoint(text, [&](char32_t c) {
            return !isAlphanumeric(c) &&
                   !(c < 0x80 && allowed.find(static_cast<char>(c)) != std::string_view::npos);
        }))
        invalid("%@ contains unsupported special characters.", field);
    return std::string(text);
}

std::string SummaryProviderDiagnosticSupport::validateSecret(std::string_view text, std::string_view field) {
    requireNoSurroundingWhitespace(text, field);
    if (text.empty()) invalid("%@ is empty.", field);
    // Tested ahead of the control characters so that a line break gets its own message.
    if (anyCodePoint(text, Unicode::isLineBreak)) invalid("%@ contains a line break.", field);
    // A NUL or another control character would end or bend the Authorization header.
    if (anyCodePoint(text, Unicode::isControl)) invalid("%@ contains control characters.", field);
    return std::string(text);
}

// Spaces inside are accepted, since they separate a command from its arguments. The text is
// neither split nor run here. The field name is fixed, so it is translated here and not by the
// caller.
void SummaryProviderDiagnosticSupport::validateCommand(std::string_view text) {
    const std::string field = localized("Command");
    requireNoSurroundingWhitespace(text, field);
    if (text.empty()) invalid("%@ is empty.", field);
    if (anyCodePoint(text, Unicode::isLineBreak)) invalid("%@ contains a line break.", field);
}

std::string SummaryProviderDiagnosticSupport::postJSON(std::string_view body, std::string_view url,
                                                       std::string_view apiKey, double timeout,
                                                       const std::shared_ptr<HTTPTransport>& session) {
    HTTPRequest request{.method = "POST",
                        .url = std::string(url),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = std::string(body),
                        .timeout = std::chrono::duration<double>(timeout)};
    // With an empty key no Authorization header is sent at all, rather than a "Bearer" without a
    // value.
    if (!apiKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(apiKey));
    // The error messages quote this description instead of the raw URL.
    const std::string safeURL = HTTPJSONClient::safeURLDescription(url);
    HTTPResponse response;
    try {
        // Only HTTPTransportError is translated into a diagnostic error; other exceptions reach
        // the caller unchanged.
        response = (session ? session : CurlHTTPTransport::shared())->send(request);
    } catch (const HTTPTransportError& error) {
        throw SummaryProviderDiagnosticError(Kind::network,
                                             format("Network error for %@: %@", {safeURL, error.what()}));
    }
    // A status must have three digits to count as HTTP: 99 and 1000 are refused here, while 404
    // goes on to the HTTP error below.
    if (response.statusCode < 100 || response.statusCode > 999)
        throw SummaryProviderDiagnosticError(Kind::invalidResponse, localized("Response is not HTTP."));
    // The explicit move is needed because returning a member would otherwise copy it.
    if (response.statusCode >= 200 && response.statusCode <= 299) return std::move(response.body);

    const std::string_view head = std::string_view(response.body).substr(0, kErrorBodyLimit);
    std::string detail;
    if (Unicode::isValidUTF8(head)) {
        const auto trimmed = Unicode::trimWhitespace(head);
        // The separator belongs to the detail, so a blank or non-UTF-8 body leaves a message that
        // ends with the URL.
        if (!trimmed.empty()) detail = ": " + std::string(trimmed);
    }
    // "%d" is the status; the rest fills in like the other messages.
    std::string text = localized("HTTP %d from %@%@");
    // The status goes in before the URL and body, so a "%d" inside those is left alone. It also
    // travels in the exception, even if a translation omits "%d".
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(response.statusCode));
    throw SummaryProviderDiagnosticError(Kind::http, fill(std::move(text), {safeURL, detail}),
                                         response.statusCode);
}

}  // namespace corvane
