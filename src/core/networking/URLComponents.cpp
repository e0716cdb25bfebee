/*
 * Takes URL text apart into its components and joins them again, working on the characters alone.
 * parse() is the strict way in: it checks the characters and the scheme, then hands the text to
 * split(), which cuts parts off both ends until the path is left. string() puts the parts back
 * together, and host() and isHTTPS() read them. isLoopbackHost() stands apart and expects a host
 * as host() returns it, without brackets.
 */
#include "core/networking/URLComponents.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace corvane {
namespace {

constexpr std::string_view kAllowedPunctuation = "-._~:/?#[]@!$&'()*+,;=%";

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::optional<std::size_t> schemeLength(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    const auto candidate = text.substr(0, colon);
    if (!std::all_of(candidate.begin(), candidate.end(), isSchemeCharacter)) return std::nullopt;
    return colon;
}

bool hasOnlyURLCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both hex digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2
            // reaches the size 3, so the escape is refused before text[i + 2] is read.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
            continue;
        }
        if (c >= 0x80 ||
            !(std::isalnum(c) || kAllowedPunctuation.find(static_cast<char>(c)) != std::string_view::npos))
            return false;
    }
    return true;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

URLComponents URLComponents::split(std::string_view text) {
    URLComponents parts;
    // The fragment goes first, since it may hold a '?': "a?b#c?d" gives query "b" and fragment
    // "c?d".
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (const auto length = schemeLength(text)) {
        parts.scheme = std::string(text.substr(0, *length));
        text = text.substr(*length + 1);
    }
    if (text.starts_with("//")) {
        text = text.substr(2);
        const auto end = std::min(text.find('/'), text.size());
        auto authority = text.substr(0, end);
        text = text.substr(end);
        // The last '@' ends the user info, so "u@v@h" gives user info "u@v" and host "h".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            parts.userInfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        parts.hostAndPort = std::string(authority);
    }
    parts.path = std::string(text);
    return parts;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    if (text.empty() || !hasOnlyURLCharacters(text)) return std::nullopt;
    // A colon before any slash must end a valid scheme, or the text is no URL at all.
    const auto colon = text.find(':');
    // find_first_of gives npos, the largest value, when there is no delimiter, so the colon still
    // counts as coming first. "1a:b" is refused, while "/a:b" passes as a path.
    if (colon != std::string_view::npos && colon < text.find_first_of("/?#") && !schemeLength(text))
        return std::nullopt;
    return split(text);
}

std::string URLComponents::string() const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (hostAndPort) {
        out += "//";
        if (userInfo) out += *userInfo + "@";
        out += *hostAndPort;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string URLComponents::host() const {
    if (!hostAndPort) return {};
    const std::string_view hp = *hostAndPort;
    if (hp.starts_with("[")) {
        const auto close = hp.find(']');
        return close == std::string_view::npos ? std::string(hp) : std::string(hp.substr(1, close - 1));
    }
    return std::string(hp.substr(0, hp.find(':')));
}

bool URLComponents::isHTTPS() const {
    return scheme && lowercase(*scheme) == "https" && !host().empty();
}

bool isLoopbackHost(const std::string& host) {
    std::string name = host;
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

}  // namespace corvane
