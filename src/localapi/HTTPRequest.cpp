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

// Only plain decimal digits: a sign, a space or an empty value is a malformed length. Past the
// body limit the value stops growing, so however many digits it has it reads as too large.
std::optional<std::size_t> parseContentLength(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::size_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        length =
            std::min(length * 10 + static_cast<std::size_t>(c - '0'), HTTPRequestParser::maximumBodySize + 1);
    }
    return length;
}

// A chunked body (RFC 9112 §7.1) decoded into `body`: incomplete while its last chunk and
// trailer section have not all arrived, invalid when malformed, tooLarge as soon as a chunk
// would take it past the limit.
HTTPRequestParseResult::Kind decodeChunked(std::string_view bytes, std::string& body) {
    using Kind = HTTPRequestParseResult::Kind;
    std::size_t position = 0;
    while (true) {
        const auto lineEnd = bytes.find("\r\n", position);
        if (lineEnd == std::string_view::npos)
            return bytes.size() - position > 1024 ? Kind::invalid : Kind::incomplete;
        auto sizeText = bytes.substr(position, lineEnd - position);
        if (const auto extension = sizeText.find(';'); extension != std::string_view::npos)
            sizeText = trimSpacesAndTabs(sizeText.substr(0, extension));
        if (sizeText.empty()) return Kind::invalid;
        // Past the limit the size stops growing: any more digits only say "too large".
        std::size_t size = 0;
        for (const char c : sizeText) {
            const auto digit = std::string_view("0123456789abcdef").find(static_cast<char>(std::tolower(c)));
            if (digit == std::string_view::npos) return Kind::invalid;
            size = std::min(size * 16 + digit, HTTPRequestParser::maximumBodySize + 1);
        }
        position = lineEnd + 2;
        if (size == 0) break;
        if (body.size() + size > HTTPRequestParser::maximumBodySize) return Kind::tooLarge;
        if (bytes.size() - position < size + 2) return Kind::incomplete;
        if (bytes.substr(position + size, 2) != "\r\n") return Kind::invalid;
        body.append(bytes.substr(position, size));
        position += size + 2;
    }
    // Trailer fields, if any, then the empty line; they are not read.
    while (true) {
        const auto lineEnd = bytes.find("\r\n", position);
        if (lineEnd == std::string_view::npos)
            return bytes.size() - position > HTTPRequestParser::maximumHeadSize ? Kind::invalid
                                                                                : Kind::incomplete;
        if (lineEnd == position) return Kind::complete;
        position = lineEnd + 2;
    }
}

// "HTTP/x.y" (RFC 9112 §2.3) of 1.1 or later. Anything else, a missing version included, is
// taken for an older client.
bool speaksHTTP11(std::string_view version) {
    if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.') return false;
    const char major = version[5];
    const char minor = version[7];
    if (major < '0' || major > '9' || minor < '0' || minor > '9') return false;
    return major > '1' || (major == '1' && minor >= '1');
}

// The codings of a Transfer-Encoding field, in order; an empty element is kept as "".
void appendCodings(std::string_view value, std::vector<std::string>& codings) {
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(',', start);
        const auto end = comma == std::string_view::npos ? value.size() : comma;
        codings.push_back(lowerCased(trimSpacesAndTabs(value.substr(start, end - start))));
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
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

// An origin-form target ("/path?query") is read as it stands. An absolute-form one (RFC 9112
// §3.2.2) names the host itself: its authority takes the place of the Host field, so the Host
// check decides whether it names this listener. False for an absolute target that no "http"
// server could be meant by: another scheme, no host, user information, or no URL at all.
bool takeTarget(std::string_view target, HTTPRequest& request) {
    if (target.starts_with('/') || !URLComponents::split(target).scheme) {
        resolveTarget(target, request);
        return true;
    }
    const auto url = URLComponents::parse(target);
    if (!url || !url->scheme || lowerCased(*url->scheme) != "http" || !url->hostAndPort ||
        url->hostAndPort->empty() || url->userInfo)
        return false;
    request.headers["host"] = *url->hostAndPort;
    const auto rest = target.substr(url->scheme->size() + 3 + url->hostAndPort->size());
    resolveTarget(rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest), request);
    return true;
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
    // Only an HTTP/1.1 client may be sent an interim answer or frame a body in chunks.
    const bool http11 = requestLine.size() > 2 && speaksHTTP11(requestLine[2]);
    int hostLines = 0;
    std::optional<std::string> contentLength;
    std::optional<std::vector<std::string>> transferCodings;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        // A line folded onto the one before (obs-fold, RFC 9112 §5.2) would have to be joined to
        // it; read alone, its part of a field ("Transfer-Encoding: chunked" + " , gzip") is lost.
        if (line.front() == ' ' || line.front() == '\t') return HTTPRequestParseResult::invalid();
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
        const auto value = std::string(trimSpacesAndTabs(line.substr(colon + 1)));
        // The framing fields count even when empty: an empty one is malformed, not absent.
        // Two lengths that differ frame two different bodies: one for us, one for a proxy.
        if (name == "content-length") {
            if (contentLength && *contentLength != value) return HTTPRequestParseResult::invalid();
            contentLength = value;
        }
        // Every coding counts, in order, however many lines they come on.
        if (name == "transfer-encoding") {
            if (!transferCodings) transferCodings.emplace();
            appendCodings(value, *transferCodings);
        }
        if (colon + 1 == line.size()) continue;
        request.headers[name] = value;
    }
    if (!takeTarget(requestLine[1], request)) return HTTPRequestParseResult::invalid();
    const auto bodyStart = headEnd + 4;
    const auto* expect = request.header("expect");
    // An HTTP/1.0 client would take the interim answer for the final one.
    const bool expectsContinue = http11 && expect && lowerCased(*expect) == "100-continue";
    if (transferCodings) {
        // In HTTP/1.0 a transfer coding is faulty framing, and a length beside one is how
        // requests are smuggled past a proxy (RFC 9112 §6.1, §6.3).
        if (!http11 || contentLength) return HTTPRequestParseResult::invalid();
        // Only the one framing read here passes: chunked, once and last, and no empty element
        // that another reader could count another way. Without chunked last, the body has no
        // end that can be found (RFC 9112 §6.3).
        const auto& codings = *transferCodings;
        if (codings.back() != "chunked" || std::count(codings.begin(), codings.end(), "chunked") != 1 ||
            std::count(codings.begin(), codings.end(), "") != 0)
            return HTTPRequestParseResult::invalid();
        if (codings.size() > 1) return {HTTPRequestParseResult::Kind::unsupported, std::nullopt};
        const auto kind = decodeChunked(buffer.substr(bodyStart), request.body);
        if (kind == HTTPRequestParseResult::Kind::incomplete) return {kind, std::nullopt, expectsContinue};
        if (kind != HTTPRequestParseResult::Kind::complete) return {kind, std::nullopt};
        // The body is read: its framing is not passed on.
        request.headers.erase("transfer-encoding");
        request.headers["content-length"] = std::to_string(request.body.size());
        return {HTTPRequestParseResult::Kind::complete, std::move(request)};
    }
    std::size_t length = 0;
    if (contentLength) {
        const auto parsed = parseContentLength(*contentLength);
        if (!parsed) return HTTPRequestParseResult::invalid();
        if (*parsed > maximumBodySize) return HTTPRequestParseResult::tooLarge();
        length = *parsed;
    }
    if (buffer.size() - bodyStart < length)
        return {HTTPRequestParseResult::Kind::incomplete, std::nullopt, expectsContinue};
    request.body = std::string(buffer.substr(bodyStart, length));
    return {HTTPRequestParseResult::Kind::complete, std::move(request)};
}

}  // namespace corvane::localapi
