#pragma once
#include <cstddef>
#include <map>
#include <string>

namespace corvane::localapi {

// One answer of the local API. The encoder adds no header of its own.
struct HTTPResponse {
    int statusCode = 200;
    std::map<std::string, std::string> headers;  // written in the case given, names in ascending order
    std::string body;

    std::string encoded() const;
    static const char* reasonPhrase(int statusCode);
    // 400 with an empty body: what a request that cannot be read is answered with.
    static HTTPResponse badRequest();
    // 501 with an empty body: a request body in a transfer coding other than chunked.
    static HTTPResponse notImplemented();
    // 413 with the API's error body: a request body larger than `limit` bytes.
    static HTTPResponse contentTooLarge(std::size_t limit);
};

}  // namespace corvane::localapi
