#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A server's Digest challenge (RFC 7616), kept after its first 401 so that later requests to
// that server carry their answer at once instead of being refused and asked again. Only what
// can be answered is read: MD5 or SHA-256 (each also "-sess"), qop "auth" or none.
struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::optional<std::string> opaque;
    std::string algorithm = "MD5";
    bool qopAuth = false;
    // The server refused only the nonce, not the login.
    bool stale = false;

    // The first Digest challenge in these WWW-Authenticate values that this client can answer.
    static std::optional<DigestChallenge> parse(const std::vector<std::string>& wwwAuthenticate);
};

// The Authorization header's value for one request. `uri` is the request target as sent (path
// and query); `nonceCount` counts the requests made with this nonce, from 1; `clientNonce` is
// fresh random text. Nothing when the user name or password holds a line break.
std::optional<std::string> digestAuthorization(const DigestChallenge& challenge, std::string_view username,
                                               std::string_view password, std::string_view method,
                                               std::string_view uri, std::uint32_t nonceCount,
                                               std::string_view clientNonce);

}  // namespace corvane
