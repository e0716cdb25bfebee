/*
 * Turns an HTTPResponse into the bytes of an HTTP/1.1 answer and builds ready-made refusals. The
 * encoder writes just what the struct holds, so each refusal sets its own Content-Length and asks
 * for the connection to be closed.
 */
#include "localapi/HTTPResponse.hpp"

namespace corvane::localapi {

const char* HTTPResponse::reasonPhrase(int statusCode) {
    switch (statusCode) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "OK";
    }
}

std::string HTTPResponse::encoded() const {
    std::string out = "HTTP/1.1 " + std::to_string(statusCode) + " " + reasonPhrase(statusCode) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    // The empty line ends the head, so it is written even when there are no headers or no body.
    out += "\r\n";
    out += body;
    return out;
}

HTTPResponse HTTPResponse::notImplemented() {
    return {501, {{"Content-Length", "0"}, {"Connection", "close"}}, ""};
}

// The limit is a plain number and needs no JSON escaping: 4194304 gives "maximumBytes":4194304.
// The length is taken from the finished text, so it stays right however many digits the limit has.
HTTPResponse HTTPResponse::contentTooLarge(std::size_t limit) {
    const auto body = R"({"error":{"code":"content_too_large","details":{"maximumBytes":)" +
                      std::to_string(limit) + R"(},"message":"Request body is too large."}})";
    return {413,
            {{"Content-Type", "application/json"},
             {"Content-Length", std::to_string(body.size())},
             {"Connection", "close"}},
            body};
}

HTTPResponse HTTPResponse::badRequest() {
    return {
        400, {{"Content-Type", "application/json"}, {"Content-Length", "0"}, {"Connection", "close"}}, ""};
}

}  // namespace corvane::localapi
