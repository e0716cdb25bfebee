#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The parts of a URL (RFC 3986), taken apart without resolving against a base, so that a
// URL can be checked before use or shown without its credentials.
struct URLComponents {
    std::optional<std::string> scheme;
    // Present when the URL has an authority ("//…"), even an empty one.
    std::optional<std::string> userInfo;
    std::optional<std::string> hostAndPort;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Splits any text; never fails. Characters a URL may not hold are left where they are.
    static URLComponents split(std::string_view text);
    // Only a text that forms a URL: not empty, only characters a URL may hold, a valid scheme
    // and well-formed percent escapes.
    static std::optional<URLComponents> parse(std::string_view text);

    std::string string() const;
    // The host without the port and without the brackets of an IPv6 literal.
    std::string host() const;
    // True for an absolute https address with a host.
    bool isHTTPS() const;
};

// "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 loopback: this computer.
bool isLoopbackHost(const std::string& host);

}  // namespace corvane
