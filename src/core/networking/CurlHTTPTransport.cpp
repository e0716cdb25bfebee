#include "core/networking/CurlHTTPTransport.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "core/common/DynamicSymbol.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/networking/HTTPDigestAuth.hpp"
#include "core/networking/URLComponents.hpp"

namespace corvane {
namespace {

constexpr long kMaxRedirects = 5;
constexpr const char* kLibcurl = "libcurl.so.4";

// libcurl, with the TLS, Kerberos, LDAP and SSH libraries it brings, is loaded at the first
// transfer rather than with the program: most runs make none for a long while, and loading
// them at start cost start-up time and several MiB of resident memory.
struct Libcurl {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) setopt = nullptr;
    decltype(&curl_easy_perform) perform = nullptr;
    decltype(&curl_easy_getinfo) getinfo = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;
    decltype(&curl_easy_strerror) errorText = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    std::string error;
};

Libcurl loadLibcurl() {
    Libcurl api;
    // Never unloaded: its global state lives as long as the process.
    void* library = dlopen(kLibcurl, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        api.error = std::string("libcurl could not be loaded: ") + (reason ? reason : kLibcurl);
        return api;
    }
    if (!bindSymbol(library, "curl_global_init", api.globalInit) ||
        !bindSymbol(library, "curl_easy_init", api.easyInit) ||
        !bindSymbol(library, "curl_easy_setopt", api.setopt) ||
        !bindSymbol(library, "curl_easy_perform", api.perform) ||
        !bindSymbol(library, "curl_easy_getinfo", api.getinfo) ||
        !bindSymbol(library, "curl_easy_cleanup", api.cleanup) ||
        !bindSymbol(library, "curl_easy_strerror", api.errorText) ||
        !bindSymbol(library, "curl_slist_append", api.slistAppend) ||
        !bindSymbol(library, "curl_slist_free_all", api.slistFreeAll)) {
        api.error = std::string("libcurl lacks a function this program needs: ") + kLibcurl;
        return api;
    }
    api.globalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

// The loaded library; throws when it cannot be loaded.
const Libcurl& libcurl() {
    static const Libcurl api = loadLibcurl();
    if (!api.error.empty()) throw HTTPTransportError(HTTPTransportError::Reason::other, api.error);
    return api;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { libcurl().cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { libcurl().slistFreeAll(list); }
};

// What is read of the last response's headers: its challenges and where it redirects.
struct ResponseHeaders {
    std::vector<std::string> challenges;  // WWW-Authenticate values
    std::optional<std::string> location;
};

struct TransferState {
    std::string body;
    std::stop_token stop;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    // libcurl's low-speed check averages over its last seconds, so bytes just sent can hide a
    // silent server well past a short time limit; the time since the last byte is kept here.
    std::chrono::duration<double> idleLimit{60};
    curl_off_t bytesSeen = -1;
    std::chrono::steady_clock::time_point lastProgress{};
    bool idleTimedOut = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    if (state->maxBytes != 0 && state->body.size() + size * count > state->maxBytes) {
        state->tooLarge = true;
        return 0;  // ends the transfer
    }
    state->body.append(data, size * count);
    return size * count;
}

int checkStop(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* state = static_cast<TransferState*>(user);
    if (state->stop.stop_requested()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != state->bytesSeen) {
        state->bytesSeen = downloaded + uploaded;
        state->lastProgress = now;
    } else if (now - state->lastProgress > state->idleLimit) {
        state->idleTimedOut = true;
        return 1;
    }
    return 0;
}

HTTPTransportError::Reason reasonFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HTTPTransportError::Reason::timedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return HTTPTransportError::Reason::cancelled;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HTTPTransportError::Reason::cannotConnect;
        case CURLE_PEER_FAILED_VERIFICATION:
            return HTTPTransportError::Reason::untrustedCertificate;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HTTPTransportError::Reason::unsupportedURL;
        default:
            return HTTPTransportError::Reason::other;
    }
}

// A line break in a header would let its value add headers of its own.
bool isSafeHeaderText(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void throwIfFailed(CURLcode code, const char* errorBuffer) {
    if (code == CURLE_OK) return;
    const std::string detail = errorBuffer[0] ? errorBuffer : libcurl().errorText(code);
    throw HTTPTransportError(reasonFor(code), detail, static_cast<int>(code));
}

}  // namespace

CurlHTTPTransport::CurlHTTPTransport() = default;

std::shared_ptr<HTTPTransport> CurlHTTPTransport::shared() {
    static const auto instance = std::make_shared<CurlHTTPTransport>();
    return instance;
}

// One transfer on a fresh handle, with the login sent the given way. Kept at one address
// while libcurl holds pointers into it.
struct CurlHTTPTransport::Attempt {
    TransferState state;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode result = CURLE_OK;
    long status = 0;
    long offered = 0;  // the schemes the server's challenges named (CURLAUTH_* bits)
    ResponseHeaders headers;
};

namespace {

// The value of a header line of that (lower-case) name, trimmed; nothing for another header.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        lowercase(std::string(line.substr(0, name.size()))) != name)
        return std::nullopt;
    auto value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    return value;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<ResponseHeaders*>(user);
    const std::string_view line(data, size * count);
    // A new status line starts another response (after a 100 Continue, say).
    if (line.starts_with("HTTP/")) *headers = {};
    if (const auto value = headerValue(line, "www-authenticate")) headers->challenges.emplace_back(*value);
    if (const auto value = headerValue(line, "location")) headers->location = std::string(*value);
    return size * count;
}

// "scheme://host:port" in lower case: the server whose login scheme is remembered.
std::string serverOf(const std::string& url) {
    const auto parts = URLComponents::split(url);
    return lowercase(parts.scheme.value_or("") + "://" + parts.hostAndPort.value_or(""));
}

// The request target as it goes on the request line, which a Digest answer signs.
std::string requestTarget(const std::string& url) {
    const auto parts = URLComponents::split(url);
    std::string target = parts.path.empty() ? "/" : parts.path;
    if (parts.query) target += "?" + *parts.query;
    return target;
}

}  // namespace

CurlHTTPTransport::~CurlHTTPTransport() = default;

void CurlHTTPTransport::perform(const HTTPRequest& request, Login login, const std::string& authorization,
                                std::stop_token stop, Attempt& attempt) const {
    const Libcurl& curl = libcurl();
    std::unique_ptr<CURL, EasyDeleter> easy(curl.easyInit());
    if (!easy) throw HTTPTransportError(HTTPTransportError::Reason::other, "could not start a transfer");
    CURL* h = easy.get();
    TransferState& state = attempt.state;
    state = TransferState{.body = {}, .stop = stop, .maxBytes = request.maxResponseBytes};
    attempt.headers = {};

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    const auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl.slistAppend(headers.get(), line.c_str());
        if (!next) throw HTTPTransportError(HTTPTransportError::Reason::other, "out of memory for headers");
        (void)headers.release();
        headers.reset(next);
    };
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value) ||
            name.find(':') != name.npos)
            throw HTTPTransportError(HTTPTransportError::Reason::other,
                                     "a request header holds a line break");
        // "Name;" is how libcurl sends a header with an empty value.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    addHeader("Expect:");
    if (login == Login::header) addHeader("Authorization: " + authorization);

    const double seconds = std::isfinite(request.timeout.count()) && request.timeout.count() > 0
                               ? request.timeout.count()
                               : 60.0;
    const long timeoutMs = static_cast<long>(std::min(seconds * 1000.0, 86'400'000.0));
    const bool isHTTPS = URLComponents::split(request.url).isHTTPS();
    state.idleLimit = std::chrono::duration<double>(std::min(seconds, 86'400.0));
    state.lastProgress = std::chrono::steady_clock::now();

    curl.setopt(h, CURLOPT_ERRORBUFFER, attempt.errorBuffer);
    curl.setopt(h, CURLOPT_NOSIGNAL, 1L);
    throwIfFailed(curl.setopt(h, CURLOPT_URL, request.url.c_str()), attempt.errorBuffer);
    curl.setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max(timeoutMs, 1L));
    // Less than one byte a second for the whole timeout counts as no progress.
    curl.setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(static_cast<long>(std::ceil(seconds)), 1L));
    if (request.totalTimeLimit) {
        const double total = request.totalTimeLimit->count();
        const double limitMs =
            std::isfinite(total) && total > 0 ? std::min(total * 1000.0, 86'400'000.0) : 1.0;
        curl.setopt(h, CURLOPT_TIMEOUT_MS, std::max(static_cast<long>(limitMs), 1L));
    }
    curl.setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl.setopt(h, CURLOPT_WRITEDATA, &state);
    curl.setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl.setopt(h, CURLOPT_HEADERDATA, &attempt.headers);
    curl.setopt(h, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl.setopt(h, CURLOPT_XFERINFODATA, &state);
    curl.setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    if (method == "GET") {
        curl.setopt(h, CURLOPT_HTTPGET, 1L);
        curl.setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl.setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        // An https address never lets a redirect downgrade it to plain http.
        curl.setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, isHTTPS ? "https" : "http,https");
    } else {
        curl.setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        if (method != "POST") curl.setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST" || !request.body.empty()) {
            curl.setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl.setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (lowercase(method) == "head") curl.setopt(h, CURLOPT_NOBODY, 1L);
    }

    if (request.credentials && (login == Login::basic || login == Login::libraryDigest)) {
        curl.setopt(h, CURLOPT_USERNAME, request.credentials->username.c_str());
        curl.setopt(h, CURLOPT_PASSWORD, request.credentials->password.c_str());
        curl.setopt(h, CURLOPT_HTTPAUTH, login == Login::basic ? CURLAUTH_BASIC : CURLAUTH_DIGEST);
    }

    if (stop.stop_requested()) throw HTTPTransportError(HTTPTransportError::Reason::cancelled, "cancelled");
    attempt.result = curl.perform(h);
    curl.getinfo(h, CURLINFO_RESPONSE_CODE, &attempt.status);
    curl.getinfo(h, CURLINFO_HTTPAUTH_AVAIL, &attempt.offered);
}

HTTPResponse CurlHTTPTransport::send(const HTTPRequest& request, std::stop_token stop) {
    auto attempt = std::make_unique<Attempt>();
    if (!request.credentials) {
        perform(request, Login::none, {}, stop, *attempt);
        return finish(request, *attempt);
    }
    const auto& credentials = *request.credentials;
    const auto server = serverOf(request.url);
    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    const std::string target = requestTarget(request.url);
    // Basic is a password in the clear: only over https, or to this computer.
    const bool basicAllowed = URLComponents::split(request.url).isHTTPS() ||
                              isLoopbackHost(URLComponents::split(request.url).host());

    // A server already met is answered at once in its own scheme; a new one gets Basic where it
    // may, and its challenge decides the rest.
    Login login = basicAllowed ? Login::basic : Login::none;
    std::string authorization;
    std::string nonceSent;
    const auto loginHash = std::hash<std::string>{}(credentials.username + '\0' + credentials.password);
    bool refusedBefore = false;
    {
        const std::lock_guard lock(loginsMutex_);
        if (auto known = logins_.find(server); known != logins_.end()) {
            auto& remembered = known->second;
            refusedBefore = remembered.refusedLogin == loginHash;
            if (remembered.digest) {
                const auto answer = digestAuthorization(
                    *remembered.digest, credentials.username, credentials.password, method, target,
                    ++remembered.nonceCount, lowercaseHex(secureRandomBytes(16)));
                if (answer) {
                    login = Login::header;
                    authorization = *answer;
                    nonceSent = remembered.digest->nonce;
                }
            } else if (remembered.libraryDigest) {
                login = Login::libraryDigest;
            }
        }
    }
    perform(request, login, authorization, stop, *attempt);

    if (attempt->result == CURLE_OK && attempt->status == 401) {
        std::optional<Login> retry;
        const auto challenge = DigestChallenge::parse(attempt->headers.challenges);
        // The same nonce refused again, and not as stale, is a refused login: asking again
        // with the same answer would only be refused again; so is a new nonce offered to a
        // login that was refused before.
        const bool refused = challenge && login == Login::header && !challenge->stale &&
                             (challenge->nonce == nonceSent || refusedBefore);
        if (challenge && !refused) {
            const auto answer = digestAuthorization(*challenge, credentials.username, credentials.password,
                                                    method, target, 1, lowercaseHex(secureRandomBytes(16)));
            if (answer) {
                const std::lock_guard lock(loginsMutex_);
                logins_[server] = ServerLogin{.digest = *challenge, .nonceCount = 1, .libraryDigest = false};
                retry = Login::header;
                authorization = *answer;
            }
        } else if (!challenge && (attempt->offered & static_cast<long>(CURLAUTH_DIGEST)) != 0 &&
                   login != Login::libraryDigest) {
            retry = Login::libraryDigest;  // a Digest variant only libcurl answers
        } else if ((attempt->offered & static_cast<long>(CURLAUTH_BASIC)) != 0 && basicAllowed &&
                   login != Login::basic) {
            retry = Login::basic;
        }
        if (retry) {
            login = *retry;
            attempt = std::make_unique<Attempt>();
            perform(request, login, authorization, stop, *attempt);
        }
    }
    if (attempt->result == CURLE_OK && attempt->status != 401) {
        const std::lock_guard lock(loginsMutex_);
        if (login == Login::basic) logins_[server] = ServerLogin{};
        if (login == Login::libraryDigest) logins_[server] = ServerLogin{.libraryDigest = true};
        if (auto known = logins_.find(server); known != logins_.end()) known->second.refusedLogin.reset();
    } else if (attempt->result == CURLE_OK && login == Login::header) {
        // Refused: the next poll answers the nonce this refusal offers, once.
        const auto challenge = DigestChallenge::parse(attempt->headers.challenges);
        const std::lock_guard lock(loginsMutex_);
        auto& remembered = logins_[server];
        if (challenge)
            remembered = ServerLogin{.digest = *challenge, .nonceCount = 0, .libraryDigest = false};
        remembered.refusedLogin = loginHash;
    }
    return finish(request, *attempt);
}

HTTPResponse CurlHTTPTransport::finish(const HTTPRequest& request, Attempt& attempt) const {
    if (attempt.state.tooLarge)
        throw HTTPTransportError(
            HTTPTransportError::Reason::responseTooLarge,
            "response larger than " + std::to_string(request.maxResponseBytes) + " bytes");
    if (attempt.result == CURLE_ABORTED_BY_CALLBACK && attempt.state.idleTimedOut)
        throw HTTPTransportError(HTTPTransportError::Reason::timedOut,
                                 "no data arrived within the time limit",
                                 static_cast<int>(CURLE_OPERATION_TIMEDOUT));
    throwIfFailed(attempt.result, attempt.errorBuffer);
    return HTTPResponse{.statusCode = static_cast<int>(attempt.status),
                        .body = std::move(attempt.state.body),
                        .location = std::move(attempt.headers.location)};
}

}  // namespace corvane
