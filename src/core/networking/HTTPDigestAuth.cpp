/*
 * Reads the Digest challenges in WWW-Authenticate values and builds the Authorization value that
 * answers one. Parsing first splits a header into one parameter list per Digest challenge, then
 * turns the lists into challenges in order and keeps the first that passes the checks on
 * algorithm, nonce, qop and line breaks. The answer is a chain of hashes over the login, the
 * challenge and the request, written out next to the fields the server needs to repeat it. Nothing
 * is remembered between calls, so the caller keeps the challenge and supplies the nonce count and
 * the client nonce.
 */
#include "core/networking/HTTPDigestAuth.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace corvane {
namespace {

std::string lowercase(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, so each byte is taken as unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The set leaves out '=', ',', '"' and blanks, which is what makes readToken stop at the end of a
// name or an unquoted value.
bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads challenges as RFC 9110 writes them: a scheme, then name=value parameters separated by
// commas, values as tokens or quoted strings; the next bare token starts another challenge.
class ChallengeReader {
  public:
    explicit ChallengeReader(std::string_view text) : text_(text) {}

    // The parameters of every Digest challenge, in order.
    std::vector<std::vector<std::pair<std::string, std::string>>> digestChallenges() {
        std::vector<std::vector<std::pair<std::string, std::string>>> found;
        // Points at the list being filled, and is null while the parameters belong to another
        // scheme. Growing `found` can move its lists, so the pointer is set again right after each
        // emplace_back.
        std::vector<std::pair<std::string, std::string>>* current = nullptr;
        while (true) {
            skipSeparators();
            const auto token = readToken();
            // A stray character comes back as a token of its own, so an empty token means the end
            // of the text.
            if (token.empty()) break;
            skipSpaces();
            // An equals sign makes the token a parameter name; without one it is a scheme. In
            // `Basic realm="a", Digest realm="b", nonce="c"`, Basic clears `current` and its realm
            // is read but dropped, then Digest opens a list that receives realm b and nonce c.
            if (at_ < text_.size() && text_[at_] == '=') {
                ++at_;
                skipSpaces();
                auto value = readValue();
                if (current) current->emplace_back(lowercase(token), std::move(value));
            } else if (lowercase(token) == "digest") {
                found.emplace_back();
                current = &found.back();
            } else {
                current = nullptr;
            }
        }
        return found;
    }

  private:
    void skipSpaces() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    void skipSeparators() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == ',')) ++at_;
    }
    std::string readToken() {
        const auto start = at_;
        while (at_ < text_.size() && isTokenChar(text_[at_])) ++at_;
        if (at_ == start && at_ < text_.size()) ++at_;  // a stray character is skipped, never looped on
        return std::string(text_.substr(start, at_ - start));
    }
    std::string readValue() {
        if (at_ >= text_.size() || text_[at_] != '"') return readToken();
        std::string value;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            // A backslash is dropped and the character after it taken as it is, so an escaped
            // quote does not end the value. A backslash at the very end of the text is kept.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            value += text_[at_];
        }
        // Steps over the closing quote; an unclosed string has already run to the end of the text
        // and is accepted as read.
        if (at_ < text_.size()) ++at_;
        return value;
    }

    // A view, not a copy: the header text must outlive the reader. The lists it returns own their
    // strings.
    std::string_view text_;
    std::size_t at_ = 0;
};

struct ChecksumDeleter {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

// Gives the hash as lowercase hex, the form in which Digest feeds one hash into the next. The
// prefix test lets "SHA-256-sess" share SHA-256, and any other name falls to MD5, so parse has to
// turn away unknown algorithms beforehand.
std::string hashed(std::string_view algorithm, std::string_view text) {
    const auto type = lowercase(algorithm).starts_with("sha-256") ? G_CHECKSUM_SHA256 : G_CHECKSUM_MD5;
    std::unique_ptr<GChecksum, ChecksumDeleter> checksum(g_checksum_new(type));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    // The text belongs to the checksum, so it is copied into the returned string before the
    // checksum is freed.
    return g_checksum_get_string(checksum.get());
}

// A quoted-string: the user name is the only value here that comes from outside the challenge.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool holdsLineBreak(std::string_view text) {
    // The length is given because a view made from the bare literal would stop before the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<DigestChallenge> DigestChallenge::parse(const std::vector<std::string>& wwwAuthenticate) {
    for (const auto& header : wwwAuthenticate) {
        for (const auto& parameters : ChallengeReader(header).digestChallenges()) {
            DigestChallenge challenge;
            bool qopGiven = false;
            for (const auto& [name, value] : parameters) {
                if (name == "realm")
                    challenge.realm = value;
                else if (name == "nonce")
                    challenge.nonce = value;
                else if (name == "opaque")
                    challenge.opaque = value;
                else if (name == "algorithm")
                    challenge.algorithm = value;
                else if (name == "stale")
                    challenge.stale = lowercase(value) == "true";
                else if (name == "qop") {
                    qopGiven = true;
                    // Splits the qop list at commas. For "auth-int, auth" (14 characters) the
                    // first option ends at 8, the second starts at 9 and is trimmed to "auth", and
                    // `start` becomes 15, which ends the loop.
                    for (std::size_t start = 0; start <= value.size();) {
                        auto end = value.find(',', start);
                        if (end == std::string::npos) end = value.size();
                        std::string option(value.substr(start, end - start));
                        // An option of blanks alone is emptied here; the next line then erases
                        // from npos + 1, which is 0, and that is harmless on an empty string.
                        option.erase(0, option.find_first_not_of(" \t"));
                        option.erase(option.find_last_not_of(" \t") + 1);
                        if (lowercase(option) == "auth") challenge.qopAuth = true;
                        start = end + 1;
                    }
                }
            }
            const auto algorithm = lowercase(challenge.algorithm);
            const bool known = algorithm == "md5" || algorithm == "md5-sess" || algorithm == "sha-256" ||
                               algorithm == "sha-256-sess";
            // A challenge without qop is usable and gets the older, shorter answer, but one that
            // lists only other qop values is passed over. Realm, nonce and opaque are later echoed
            // in a request header, where a line break would begin a new header line.
            if (known && !challenge.nonce.empty() && (!qopGiven || challenge.qopAuth) &&
                !holdsLineBreak(challenge.realm) && !holdsLineBreak(challenge.nonce) &&
                !holdsLineBreak(challenge.opaque.value_or("")) && !holdsLineBreak(challenge.algorithm))
                return challenge;
        }
    }
    return std::nullopt;
}

std::optional<std::string> digestAuthorization(const DigestChallenge& challenge, std::string_view username,
                                               std::string_view password, std::string_view method,
                                               std::string_view uri, std::uint32_t nonceCount,
                                               std::string_view clientNonce) {
    if (holdsLineBreak(username) || holdsLineBreak(password) || holdsLineBreak(uri)) return std::nullopt;
    const auto& algorithm = challenge.algorithm;
    // Eight hex digits and the closing NUL: a count of 10 becomes "0000000a". The same text goes
    // into the hash and the nc field, which must agree.
    char count[9];
    std::snprintf(count, sizeof count, "%08x", nonceCount);
    // The login is hashed with the unescaped name and realm; quoted() adds its backslashes only to
    // the header text.
    auto secret =
        hashed(algorithm, std::string(username) + ":" + challenge.realm + ":" + std::string(password));
    // The "-sess" variants also bind the login hash to this nonce and client nonce.
    if (lowercase(algorithm).ends_with("-sess"))
        secret = hashed(algorithm, secret + ":" + challenge.nonce + ":" + std::string(clientNonce));
    const auto request = hashed(algorithm, std::string(method) + ":" + std::string(uri));
    // With qop, the count, the client nonce and the word auth enter the hash, so the server needs
    // nc and cnonce from the header to check it; without qop both fields are left out.
    const auto response = challenge.qopAuth
                              ? hashed(algorithm, secret + ":" + challenge.nonce + ":" + count + ":" +
                                                      std::string(clientNonce) + ":auth:" + request)
                              : hashed(algorithm, secret + ":" + challenge.nonce + ":" + request);
    std::string value = "Digest username=" + quoted(username) + ", realm=" + quoted(challenge.realm) +
                        ", nonce=" + quoted(challenge.nonce) + ", uri=" + quoted(uri) +
                        ", algorithm=" + algorithm + ", response=" + quoted(response);
    if (challenge.qopAuth)
        value += ", qop=auth, nc=" + std::string(count) + ", cnonce=" + quoted(clientNonce);
    // Sent back even when empty, as long as the challenge had the field.
    if (challenge.opaque) value += ", opaque=" + quoted(*challenge.opaque);
    return value;
}

}  // namespace corvane
