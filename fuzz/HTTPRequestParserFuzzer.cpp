// The local API's request parser on any bytes a local process may send: it never crashes,
// a request it accepts keeps to the limits and framing rules (no blank in a header name, no
// line folded onto the one before, no transfer coding left unread), an absolute-form target is
// never taken for a path, bytes after a complete request change nothing, and the request's log
// message stays on one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "localapi/HTTPRequest.hpp"
#include "localapi/LocalAPIHandlers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::localapi;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = HTTPRequestParser::parseRequest(bytes);
    if (result.kind != HTTPRequestParseResult::Kind::complete) return 0;
    if (!result.request) __builtin_trap();
    const auto& request = *result.request;
    // A folded line continues the header line before it: a line that starts with a blank after
    // the request line. Empty lines before the request line are skipped, so a blank that starts
    // the first line with text is the request line's own.
    const auto head = bytes.substr(0, bytes.find("\r\n\r\n"));
    bool afterRequestLine = false;
    for (std::size_t start = 0; start <= head.size();) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        const auto line = head.substr(start, end - start);
        if (!line.empty()) {
            if (afterRequestLine && (line.front() == ' ' || line.front() == '\t')) __builtin_trap();
            afterRequestLine = true;
        }
        start = end + 2;
    }
    if (request.body.size() > HTTPRequestParser::maximumBodySize) __builtin_trap();
    if (request.header("transfer-encoding")) __builtin_trap();
    if (request.path.size() >= 5 && (request.path[0] | 0x20) == 'h' && (request.path[1] | 0x20) == 't' &&
        (request.path[2] | 0x20) == 't' && (request.path[3] | 0x20) == 'p' && request.path[4] == ':')
        __builtin_trap();
    const auto* length = request.header("content-length");
    if (request.body.size() != (length ? std::stoull(*length) : 0)) __builtin_trap();
    for (const auto& [name, value] : request.headers) {
        for (const char c : name)
            if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '\t') __builtin_trap();
        if (!value.empty() &&
            (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t'))
            __builtin_trap();
    }
    const auto again = HTTPRequestParser::parseRequest(std::string(bytes) + "GET /more HTTP/1.1\r\n\r\n");
    if (!again.request || again.request->path != request.path || again.request->body != request.body ||
        again.request->query != request.query || again.request->headers != request.headers)
        __builtin_trap();
    const auto message = LocalAPIHandlers::requestLogMessage(request);
    for (const char c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    try {
        (void)request.jsonObject();
    } catch (const std::exception&) {
    }
    return 0;
}
