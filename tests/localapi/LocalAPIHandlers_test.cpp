/*
 * Drives the local API's request handling over real loopback connections and compares what comes
 * back, often byte for byte. The fixture stores a key, registers small routes that each show one
 * behaviour, then starts a listener that passes requests to the handlers. The tests send raw HTTP
 * text or run curl, and so cover the key check, routing, error bodies, preflight, HEAD, Host rules
 * and the log. Settings and secrets are shared with the running handlers, so a test can change the
 * key between two requests. The last test opens no connection: it compares the installed route
 * table with the API's document.
 */
#include "localapi/LocalAPIHandlers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "automation/LocalHTTPAPISettings.hpp"
#include "localapi/APIError.hpp"
#include "localapi/LocalAPIListener.hpp"
#include "localapi/LocalAPIRoutes.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

using namespace corvane;
using namespace corvane::localapi;
using corvane::test::bodyOf;
using corvane::test::statusLineOf;
using corvane::test::talk;

namespace {

constexpr const char* kKey = "s3cret-key";

// The rig is a base class, so its stores exist before the handlers member is built from them. The
// listener is declared after the handlers and is therefore destroyed first, while what its
// callback uses is still alive.
class HandlersTest : public ::testing::Test, protected corvane::test::LocalAPIRig {
  protected:
    // The routes go in before the listener starts, so no request can meet a half-filled table.
    void SetUp() override {
        storeKey(kKey);
        handlers->addRoute({"GET", "/echo", false, [](const HTTPRequest& request) {
                                return LocalAPIHandlers::jsonResponse({{"path", request.path}}, request);
                            }});
        // Reading the body as an object can throw: `[1]` parses but is no object and gives 400,
        // while text that is not JSON at all gives 500.
        handlers->addRoute({"POST", "/object", false, [](const HTTPRequest& request) {
                                return LocalAPIHandlers::jsonResponse(request.jsonObject(), request);
                            }});
        // With `true` the path is a prefix. Answering with the path components shows how the path
        // is split: `/jobs//ab12/cancel/` gives three, as empty ones are dropped.
        handlers->addRoute({"GET", "/jobs/", true, [](const HTTPRequest& request) {
                                return LocalAPIHandlers::jsonResponse(request.pathComponents(), request);
                            }});
        // The pattern at the end narrows the prefix for POST: `/jobs/x/cancel` is answered,
        // `/jobs/x` is not. The 405 cases rely on this to tell a route that shares the prefix from
        // one that answers the path.
        handlers->addRoute({"POST",
                            "/jobs/",
                            true,
                            [](const HTTPRequest& request) {
                                return LocalAPIHandlers::jsonResponse(request.pathComponents(), request);
                            },
                            {"/jobs/*/cancel"}});
        // An APIError keeps its own status, code and message on the way out; the route below
        // throws another exception type, which becomes a 500 with the exception's text as message.
        handlers->addRoute({"GET", "/busy", false, [](const HTTPRequest&) -> HTTPResponse {
                                throw APIError(409, "invalid_state", "Recording start is rate-limited.");
                            }});
        handlers->addRoute({"GET", "/broken", false, [](const HTTPRequest&) -> HTTPResponse {
                                throw std::runtime_error("disk on fire");
                            }});
        // The byte E9 begins a UTF-8 sequence that never continues. The answer must still be 200
        // with a replacement character, though the JSON library's default when writing such a
        // string is to throw.
        handlers->addRoute({"GET", "/folder", false, [](const HTTPRequest& request) {
                                return LocalAPIHandlers::jsonResponse({{"name", "caf\xe9"}}, request);
                            }});
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The port
        // actually bound is read back afterwards, because the Host header of the requests has to
        // name it.
        listener.start(0, nullptr, [this](const HTTPRequest& request) { return handlers->handle(request); });
        port = *listener.boundPort();
    }

    // Replaces the saved settings with defaults plus the key reference. Without a key only the
    // reference goes; a secret saved earlier stays in the keychain. An empty string is different:
    // the reference is set and the empty secret is saved under it.
    void storeKey(const std::optional<std::string>& key) {
        AppSettings settings;
        auto api = localHTTPAPISettings(settings.automation);
        api.apiKeyKeychainRef = key ? std::optional<std::string>("local-api-key") : std::nullopt;
        setLocalHTTPAPISettings(settings.automation, api);
        settingsStore->save(settings);
        if (key) keychain->save("local-api-key", *key);
    }

    // `extraHeaders` is pasted in before Content-Length, so each header in it must end with its
    // own CRLF. Content-Length is sent even for an empty body, as 0.
    std::string request(const std::string& method, const std::string& target,
                        const std::string& extraHeaders = "", const std::string& body = "") {
        return talk(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body);
    }

    std::shared_ptr<LocalAPIHandlers> handlers =
        std::make_shared<LocalAPIHandlers>(settingsStore, keychain, logging);
    LocalAPIListener listener;
    std::uint16_t port = 0;
};

// One request and its expected answer. `headers` holds whole lines with their CRLF, and `status`
// leaves out the "HTTP/1.1 " that the loop puts in front.
struct AnswerCase {
    const char* name;
    std::string method;
    std::string target;
    std::string headers;
    std::string body;
    std::string status;
    std::string answerBody;
};

// A complete header line, so it can be joined with others or passed as it is.
const std::string key = std::string("X-API-Key: ") + kKey + "\r\n";
// The bodies are compared as text, so they are compact and their members stand in alphabetical
// order, as the JSON library writes objects by default.
const std::string notFound = R"({"error":{"code":"not_found","details":{},"message":"Resource not found"}})";
const std::string unauthorized =
    R"({"error":{"code":"invalid_api_key","details":{},"message":"API key is missing or invalid"}})";

// The cases fix the order of the checks: the exact path `/health` is open, then the key is
// checked, and only then is a route looked for. That is why an unknown path is 401 without the key
// and 404 with it.
TEST_F(HandlersTest, AnswersByKeyRouteAndError) {
    // The two wrong keys are near misses: one has the right length and differs in its last
    // character, the other begins with the whole right key. Neither a length check nor a prefix
    // comparison would refuse both.
    const std::vector<AnswerCase> cases = {
        {"health without a key, any method", "POST", "/health", "", "", "200 OK",
         R"({"ok":true,"service":"corvane","version":"0.1.0"})"},
        {"health with a final slash needs the key", "GET", "/health/", "", "", "401 Unauthorized",
         unauthorized},
        {"health with a final slash and the key", "GET", "/health/", key, "", "404 Not Found", notFound},
        {"unknown path without a key is 401 first", "GET", "/nowhere", "", "", "401 Unauthorized",
         unauthorized},
        {"wrong key", "GET", "/echo", "X-API-Key: s3cret-kez\r\n", "", "401 Unauthorized", unauthorized},
        {"key of another length", "GET", "/echo", "X-API-Key: s3cret-key-and-more\r\n", "",
         "401 Unauthorized", unauthorized},
        {"key with spaces around", "GET", "/echo", "x-api-key:   s3cret-key  \r\n", "", "200 OK",
         R"({"path":"/echo"})"},
        {"methods are case-sensitive: a known path", "get", "/echo", key, "", "405 Method Not Allowed",
         R"({"error":{"code":"method_not_allowed","details":{"allowed":["GET","HEAD","OPTIONS"]},)"
         R"("message":"Method not allowed"}})"},
        {"method that no route of the path has", "PUT", "/jobs/x", key, "", "405 Method Not Allowed",
         R"({"error":{"code":"method_not_allowed","details":{"allowed":["GET","HEAD","OPTIONS"]},)"
         R"("message":"Method not allowed"}})"},
        {"only the routes that answer the path are named", "PUT", "/jobs//x/cancel/", key, "",
         "405 Method Not Allowed",
         R"({"error":{"code":"method_not_allowed","details":{"allowed":["GET","HEAD","POST","OPTIONS"]},)"
         R"("message":"Method not allowed"}})"},
        {"prefix route", "GET", "/jobs//ab12/cancel/", key, "", "200 OK", R"(["jobs","ab12","cancel"])"},
        {"route's own error", "GET", "/busy", key, "", "409 Conflict",
         R"({"error":{"code":"invalid_state","details":{},"message":"Recording start is rate-limited."}})"},
        {"any other error is 500", "GET", "/broken", key, "", "500 Internal Server Error",
         R"({"error":{"code":"internal_error","details":{},"message":"disk on fire"}})"},
        {"JSON that is not an object", "POST", "/object", key, "[1]", "400 Bad Request",
         R"({"error":{"code":"invalid_request","details":{},"message":"Expected a JSON object body."}})"},
        {"object body", "POST", "/object", key, R"({"b":1,"a":[null]})", "200 OK", R"({"a":[null],"b":1})"},
        {"malformed UTF-8 is written as U+FFFD", "GET", "/folder", key, "", "200 OK",
         "{\"name\":\"caf\xef\xbf\xbd\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = request(c.method, c.target, c.headers, c.body);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 " + c.status);
        EXPECT_EQ(bodyOf(answer), c.answerBody);
    }
    // Kept out of the table because only the error code is checked here, not the whole body.
    const auto notJSON = request("POST", "/object", key, "{not json");
    EXPECT_EQ(statusLineOf(notJSON), "HTTP/1.1 500 Internal Server Error");
    EXPECT_NE(bodyOf(notJSON).find(R"("code":"internal_error")"), std::string::npos);
}

TEST_F(HandlersTest, NoStoredKeyOrAnEmptyOneMatchesNothing) {
    // The secret saved by SetUp is still in the keychain, but the settings no longer refer to it,
    // so the key that worked before must now fail.
    storeKey(std::nullopt);
    EXPECT_EQ(statusLineOf(request("GET", "/echo", key)), "HTTP/1.1 401 Unauthorized");
    storeKey("");
    // A value of spaces alone trims to an empty string, which equals the stored one. A plain
    // comparison would let it in, and so might a missing header read as empty, which the next
    // request tries.
    EXPECT_EQ(statusLineOf(request("GET", "/echo", "X-API-Key:  \r\n")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(statusLineOf(request("GET", "/echo")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(statusLineOf(request("GET", "/health")), "HTTP/1.1 200 OK");
}

TEST_F(HandlersTest, PreflightAndCrossOriginHeaders) {
    // Sends neither the key nor a Content-Length, as a browser's preflight carries no key. The
    // path has no route, so the answer cannot depend on one.
    const auto withOrigin = [&](const std::string& origin) {
        return talk(port, "OPTIONS /does/not/exist HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                              "\r\nOrigin: " + origin + "\r\n\r\n");
    };
    EXPECT_EQ(withOrigin("http://localhost"),
              "HTTP/1.1 204 No Content\r\n"
              "Access-Control-Allow-Headers: Content-Type, X-API-Key\r\n"
              "Access-Control-Allow-Methods: GET, POST, PUT, OPTIONS\r\n"
              "Access-Control-Allow-Origin: http://localhost\r\n"
              "Allow: OPTIONS\r\n"
              "Connection: close\r\nVary: Origin\r\n\r\n");
    EXPECT_EQ(statusLineOf(withOrigin("http://127.0.0.1")), "HTTP/1.1 204 No Content");
    const auto refusedOrigin =
        R"({"error":{"code":"invalid_request","details":{},"message":"Origin is not allowed."}})";
    // An allowed origin has to match in scheme, host and port: a port or https is enough to refuse
    // localhost. "null" is what browsers send for pages with an opaque origin, such as sandboxed
    // frames.
    for (const auto* origin : {"http://localhost:3000", "https://localhost", "http://evil.example", "null"}) {
        SCOPED_TRACE(origin);
        const auto answer = withOrigin(origin);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(bodyOf(answer), refusedOrigin);
        // Without these headers the browser keeps the answer from the page that asked.
        EXPECT_EQ(answer.find("Access-Control"), std::string::npos);
    }
    // The real request needs the origin header too, not just the preflight, or the page could not
    // read its answer.
    const auto health = talk(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\nOrigin: http://127.0.0.1\r\n\r\n");
    EXPECT_NE(health.find("Access-Control-Allow-Origin: http://127.0.0.1\r\n"), std::string::npos);
    EXPECT_EQ(talk(port, "OPTIONS / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n"),
              "HTTP/1.1 204 No Content\r\nAllow: OPTIONS\r\nConnection: close\r\n\r\n");  // no length
    // OPTIONS names the methods its target answers, with or without the key (RFC 9110 §9.3.7),
    // and each method named is one the target serves.
    for (const auto& [target, allow] : std::vector<std::pair<std::string, std::string>>{
             {"/echo", "GET, HEAD, OPTIONS"},
             {"/jobs//x/cancel/", "GET, HEAD, POST, OPTIONS"},
             {"/health", "GET, HEAD, POST, PUT, DELETE, PATCH, TRACE, OPTIONS"}}) {
        SCOPED_TRACE(target);
        const auto answer = request("OPTIONS", target);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 204 No Content");
        EXPECT_NE(answer.find("\r\nAllow: " + allow + "\r\n"), std::string::npos) << answer;
        // Splits the list at ", ". For "GET, HEAD, OPTIONS", `start` goes 0, 5, 11 and then 20,
        // past the 18 characters. The last search finds nothing, and taking the smaller of that
        // and the size matters: npos + 2 would wrap round to 1 and the loop would never end.
        for (std::size_t start = 0; start < allow.size();) {
            const auto end = std::min(allow.find(", ", start), allow.size());
            const auto method = allow.substr(start, end - start);
            start = end + 2;
            EXPECT_EQ(statusLineOf(request(method, target, key)),
                      method == "OPTIONS" ? "HTTP/1.1 204 No Content" : "HTTP/1.1 200 OK")
                << method;
        }
    }
}

TEST_F(HandlersTest, HeadIsGetWithoutItsBodyAndAWrongMethodNamesTheRightOnes) {
    // Covers 200, 404 and, in the last pair, 401, so HEAD is compared with GET for errors as well.
    for (const auto& [target, headers] : std::vector<std::pair<std::string, std::string>>{
             {"/health", ""}, {"/echo", key}, {"/jobs/a", key}, {"/nowhere", key}, {"/echo", ""}}) {
        SCOPED_TRACE(target + (headers.empty() ? "" : " with the key"));
        const auto get = request("GET", target, headers);
        const auto head = request("HEAD", target, headers);
        EXPECT_EQ(statusLineOf(head), statusLineOf(get));
        EXPECT_EQ(bodyOf(head), "");
        // The same headers, the length of the body GET sends among them.
        EXPECT_EQ(head, get.substr(0, get.size() - bodyOf(get).size()));
    }
    const auto post = request("POST", "/echo", key);
    EXPECT_EQ(statusLineOf(post), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_NE(post.find("\r\nAllow: GET, HEAD, OPTIONS\r\n"), std::string::npos);
    // HEAD comes from a GET route; this path has only POST, so HEAD is not offered.
    const auto get = request("GET", "/object", key);
    EXPECT_NE(get.find("\r\nAllow: POST, OPTIONS\r\n"), std::string::npos);
    // The key still comes first, and a path no route serves is still 404.
    EXPECT_EQ(statusLineOf(request("POST", "/echo")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(statusLineOf(request("DELETE", "/nowhere", key)), "HTTP/1.1 404 Not Found");
}

TEST_F(HandlersTest, HostMustNameLoopbackAndThisPort) {
    const auto p = std::to_string(port);
    // Another valid port: the next one up, or 1 when the port is already 65535 and adding one
    // would leave the range.
    const auto other = std::to_string(port == 65535 ? 1 : port + 1);
    // The host name is matched without regard to case, but the port must be there and be this one.
    // `/health` needs no key, so the Host line alone decides the status.
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"Host: 127.0.0.1:" + p + "\r\n", "200"},
        {"Host: LocalHost:" + p + "\r\n", "200"},
        {"Host: evil.example:" + p + "\r\n", "400"},
        {"Host: localhost:" + other + "\r\n", "400"},
        {"Host: localhost\r\n", "400"},
        {"", "400"},
    };
    for (const auto& [host, status] : hosts) {
        SCOPED_TRACE(host);
        const auto answer = talk(port, "GET /health HTTP/1.1\r\n" + host + "\r\n");
        // "HTTP/1.1 " is nine characters long, so the three after it are the status code.
        EXPECT_EQ(statusLineOf(answer).substr(9, 3), status);
        if (status == "400") {
            EXPECT_NE(bodyOf(answer).find("Host is not allowed."), std::string::npos);
        }
    }
}

// curl's answer with its headers; `arguments` follow the common ones.
std::string curl(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"curl", "--silent", "--include", "--max-time", "10"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A proxy of the machine's own would take the requests elsewhere.
    return corvane::test::runCommand(
               argv, {{"http_proxy", ""}, {"HTTP_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", ""}})
        .output;
}

TEST_F(HandlersTest, AbsoluteFormTargetNamingThisListenerIsServedAsItsPath) {
    const auto self = "http://127.0.0.1:" + std::to_string(port);
    // Sent through a proxy, curl names the whole address in the request line.
    const auto health = curl({"--proxy", self, self + "/health"});
    EXPECT_EQ(statusLineOf(health), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(health), R"({"ok":true,"service":"corvane","version":"0.1.0"})");
    // The query is not part of the path the route sees, and the host in the target is matched
    // without regard to case, as in the Host field.
    const auto echo = curl({"--proxy", self, "--header", std::string("X-API-Key: ") + kKey,
                            "http://LocalHost:" + std::to_string(port) + "/echo?x=1"});
    EXPECT_EQ(bodyOf(echo), R"({"path":"/echo"})");
    // The target's authority counts, not the Host field beside it.
    const auto elsewhere =
        curl({"--request-target", "http://evil.example:" + std::to_string(port) + "/health", self + "/"});
    EXPECT_EQ(statusLineOf(elsewhere), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(bodyOf(elsewhere).find("Host is not allowed."), std::string::npos);
    // The authority is right here and only the scheme is wrong. curl still connects in plain HTTP,
    // as it follows the URL given last.
    const auto secure =
        curl({"--request-target", "https://127.0.0.1:" + std::to_string(port) + "/health", self + "/"});
    EXPECT_EQ(statusLineOf(secure), "HTTP/1.1 400 Bad Request");
}

TEST_F(HandlersTest, RefusedKeyNamesTheHeaderItGoesIn) {
    const auto self = "http://127.0.0.1:" + std::to_string(port);
    // No key, a wrong key, and HEAD without a key: each 401 must carry the challenge.
    for (const auto& headers :
         std::vector<std::vector<std::string>>{{}, {"--header", "X-API-Key: wrong"}, {"--head"}}) {
        auto arguments = headers;
        arguments.push_back(self + "/echo");
        const auto answer = curl(arguments);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 401 Unauthorized");
        EXPECT_NE(answer.find("\r\nWWW-Authenticate: X-API-Key realm=\"corvane\"\r\n"), std::string::npos)
            << answer;
    }
    EXPECT_EQ(curl({"--header", std::string("X-API-Key: ") + kKey, self + "/echo"}).find("WWW-Authenticate"),
              std::string::npos);
}

TEST_F(HandlersTest, RequestLogLineCannotBeForged) {
    // The path hides its line breaks as %0A and %0D, which decode to real ones; the Origin value
    // has a bare line feed and a control character. Written raw, the log would show a second,
    // made-up entry. They must come out as visible text such as `\x0A` instead, and the key as
    // asterisks.
    request("GET", "/a%0A2026-01-01%20[ERROR]%20[LocalAPI]%20forged%0D",
            "Origin: http://x\nforged\x01\r\n" + key);
    request("GET", "/" + std::string(4000, 'p'));
    const auto text = logText();
    EXPECT_EQ(text.find("\n2026-01-01"), std::string::npos);
    EXPECT_NE(text.find("/a\\x0A2026-01-01 [ERROR] [LocalAPI] forged\\x0D origin=http://x\\x0Aforged\\x01 "
                        "X-API-Key: ***"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(kKey), std::string::npos);
    // A run of 4000 letters must be cut: at least 500 stay, followed by dots, and fewer than 600.
    // The exact limit is left open.
    EXPECT_EQ(text.find(std::string(600, 'p')), std::string::npos);
    EXPECT_NE(text.find(std::string(500, 'p') + "..."), std::string::npos);
}

// The API's own document names every route it serves, "{id}" standing for a path component.
TEST(LocalAPIDocument, NamesEveryRouteTheAPIServes) {
    corvane::test::LocalAPIRig rig;
    LocalAPIHandlers handlers(rig.settingsStore, rig.keychain, rig.logging);
    // The routes are only listed, never called, so empty dependencies are enough.
    installLocalAPIRoutes(handlers, {});
    std::ifstream file(corvane::test::testDataDirectory().parent_path() / "docs" / "local-api.md");
    const std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so this stops here with one failure
    // instead of one for each route.
    ASSERT_FALSE(document.empty());
    // Added by hand because `/health` is answered without a registered route, as the fixture above
    // shows.
    std::vector<std::string> served{"GET /health"};
    for (const auto& route : handlers.routes()) {
        if (route.answers.empty()) served.push_back(route.method + " " + route.path);
        for (std::string path : route.answers) {
            for (auto star = path.find('*'); star != std::string::npos; star = path.find('*'))
                path.replace(star, 1, "{id}");
            served.push_back(route.method + " " + path);
        }
    }
    // Guards against a table that is empty or nearly so, for which the loop below would pass
    // without checking much.
    EXPECT_GE(served.size(), 20u);
    // The backquotes round the name make the match a whole one, so a longer path that begins the
    // same way does not count.
    for (const auto& route : served)
        EXPECT_NE(document.find("`" + route + "`"), std::string::npos) << route << " is not named";
}

}  // namespace
