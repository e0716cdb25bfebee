#include "localapi/HTTPRequest.hpp"

#include <algorithm>
#include <cctype>

#include "core/common/JsonRead.hpp"
#include "core/common/Unicode.hpp"
#include "core/networking/URLComponents.hpp"
#include "localapi/APIError.hpp"

namespace corvane::localapi {

namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto next = text.find(separator, start);
        const auto end = next == std::string_view::npos ? text.size() : next;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (next == std::string_view::npos) break;
        start = next + separator.size();
    }
    return pieces;
}

// Only plain decimal digits: a sign, a space or an empty value is a malformed length.
std::optional<std::size_t> parseContentLength(std::string_view value) {
    if (value.empty() || value.size() > 12) return std::nullopt;
    std::size_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return length;
}

void resolveTarget(std::string_view target, HTTPRequest& request) {
    const auto url = URLComponents::parse("http://127.0.0.1" + std::string(target));
    std::optional<std::string> path;
    if (url) path = HTTPRequestParser::percentDecode(url->path);
    if (!path) {
        request.path = std::string(target);
        return;
    }
    request.path = std::move(*path);
    if (!url->query) return;
    for (const auto item : splitDroppingEmpty(*url->query, "&")) {
        const auto equals = item.find('=');
        const auto name = HTTPRequestParser::percentDecode(item.substr(0, equals));
        const auto value = equals == std::string_view::npos
                               ? std::optional<std::string>("")
                               : HTTPRequestParser::percentDecode(item.substr(equals + 1));
        // The first value of a repeated name counts.
        if (name && value) request.query.try_emplace(*name, *value);
    }
}

}  // namespace

std::vector<std::string> HTTPRequest::pathComponents() const {
    std::vector<std::string> components;
    for (const auto piece : splitDroppingEmpty(path, "/")) components.emplace_back(piece);
    return components;
}

nlohmann::json HTTPRequest::jsonObject() const {
    if (body.empty()) return nlohmann::json::object();
    auto value = parseJsonDocument(body);
    // Read as a JSON document, a bare scalar does not parse: it fails like any other text that
    // is not JSON, and only an array is JSON of the wrong shape.
    if (!value.is_object() && !value.is_array())
        throw JsonDecodeError("The body is not a JSON document: a scalar cannot stand at its top level.");
    if (!value.is_object()) throw APIError(400, "invalid_request", "Expected a JSON object body.");
    return value;
}

const std::string* HTTPRequest::header(std::string_view lowerCaseName) const {
    const auto found = headers.find(std::string(lowerCaseName));
    return found == headers.end() ? nullptr : &found->second;
}

std::optional<std::string> HTTPRequestParser::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

HTTPRequestParseResult HTTPRequestParser::parseRequest(std::string_view buffer) {
    const auto headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        return buffer.size() > maximumHeadSize + 3 ? HTTPRequestParseResult::invalid()
                                                   : HTTPRequestParseResult::incomplete();
    }
    // The head is fixed once its end is found: a head that fails a rule below stays failed
    // whatever follows, so it is answered at once.
    if (headEnd > maximumHeadSize) return HTTPRequestParseResult::invalid();
    const auto head = buffer.substr(0, headEnd);
    if (!Unicode::isValidUTF8(head)) return HTTPRequestParseResult::invalid();
    const auto lines = splitDroppingEmpty(head, "\r\n");
    if (lines.empty()) return HTTPRequestParseResult::invalid();
    const auto requestLine = splitDroppingEmpty(lines.front(), " ");
    if (requestLine.size() < 2) return HTTPRequestParseResult::invalid();

    HTTPRequest request;
    request.method = std::string(requestLine[0]);
    int hostLines = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        const auto nameStart = line.find_first_not_of(':');
        if (nameStart == std::string_view::npos) continue;
        line.remove_prefix(nameStart);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // "Transfer-Encoding :" must not pass as a header of another name that nothing checks.
        const auto name = lowerCased(line.substr(0, colon));
        if (name.find_first_of(" \t") != std::string::npos) return HTTPRequestParseResult::invalid();
        // With two, the one checked and the one a client meant could differ.
        if (name == "host" && ++hostLines > 1) return HTTPRequestParseResult::invalid();
        if (colon + 1 == line.size()) continue;
        request.headers[name] = std::string(trimSpacesAndTabs(line.substr(colon + 1)));
    }
    // A body framed any other way than by its length is refused rather than read as empty.
    if (request.header("transfer-encoding")) return HTTPRequestParseResult::invalid();
    std::size_t contentLength = 0;
    if (const auto* value = request.header("content-length")) {
        const auto parsed = parseContentLength(*value);
        if (!parsed || *parsed > maximumBodySize) return HTTPRequestParseResult::invalid();
        contentLength = *parsed;
    }
    const auto bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < contentLength) return HTTPRequestParseResult::incomplete();
    request.body = std::string(buffer.substr(bodyStart, contentLength));
    resolveTarget(requestLine[1], request);
    return {HTTPRequestParseResult::Kind::complete, std::move(request)};
}

}  // namespace corvane::localapi
