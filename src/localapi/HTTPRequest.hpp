#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::localapi {

// One request of the local API as the transport read it.
struct HTTPRequest {
    std::string method;  // as sent, no case folding
    std::string path;    // percent-decoded, without the query
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case, values trimmed
    std::string body;
    // The port of the listener that accepted the connection; the Host check compares with it.
    std::uint16_t localPort = 0;

    std::vector<std::string> pathComponents() const;
    // The body as a JSON object; empty body gives {}. An array throws the APIError
    // "invalid_request"; text that is not a JSON document (a bare scalar too) throws a read error.
    nlohmann::json jsonObject() const;
    const std::string* header(std::string_view lowerCaseName) const;
};

// Reads one request out of the bytes received so far. Incomplete means more bytes may still
// complete it; invalid means no further bytes can make it acceptable; unsupported means its
// body comes in a transfer coding the API does not read (answered 501); tooLarge means its
// body is, or is announced as, larger than the limit (answered 413).
struct HTTPRequestParseResult {
    enum class Kind { incomplete, complete, invalid, unsupported, tooLarge };
    Kind kind = Kind::incomplete;
    std::optional<HTTPRequest> request;
    // Incomplete with the head of an HTTP/1.1 request read, which asks for "100 Continue"
    // before sending its body.
    bool expectsContinue = false;

    static HTTPRequestParseResult incomplete() { return {}; }
    static HTTPRequestParseResult invalid() { return {Kind::invalid, std::nullopt}; }
    static HTTPRequestParseResult tooLarge() { return {Kind::tooLarge, std::nullopt}; }
};

class HTTPRequestParser {
  public:
    static constexpr std::size_t maximumHeadSize = 64 * 1024;
    static constexpr std::size_t maximumBodySize = 4 * 1024 * 1024;

    static HTTPRequestParseResult parseRequest(std::string_view buffer);
    // "%41" and the like decoded; "+" stays. None when an escape is malformed.
    static std::optional<std::string> percentDecode(std::string_view text);
};

}  // namespace corvane::localapi
