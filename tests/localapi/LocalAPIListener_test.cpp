/*
 * Sends raw HTTP bytes to a running listener over loopback and checks the answers, from parsing
 * and framing through to start, stop and behaviour under load. Most handlers return `echo`, which
 * writes the parsed request as JSON, and `echoed` reads that back out of the raw answer, so a test
 * sees what the transport understood. Handlers run on the listener's threads while the test thread
 * waits, so counters shared with them are atomic or guarded by a mutex. When a listener is started
 * on port 0, the test has to take the real port from `boundPort` before it can connect.
 */
#include "localapi/LocalAPIListener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "localapi/LocalAPITestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

using namespace corvane;
using namespace corvane::localapi;
using corvane::test::kBadRequestAnswer;
using corvane::test::RawExchange;
using corvane::test::talk;

namespace {

// Answers every request with what the transport made of it.
HTTPResponse echo(const HTTPRequest& request) {
    // `port` is the local port the request reports, which lets a test compare it with the one it
    // connected to.
    nlohmann::json value = {{"method", request.method}, {"path", request.path},
                            {"query", request.query},   {"headers", request.headers},
                            {"body", request.body},     {"port", request.localPort}};
    // `dump()` throws on strings that are not UTF-8, so bodies sent through this handler have to
    // be valid UTF-8.
    const auto body = value.dump();
    return {200, {{"Content-Length", std::to_string(body.size())}, {"Connection", "close"}}, body};
}

// An answer without a body gives a null value instead of a parse exception, so a missing reply
// shows up as a failed comparison in the calling test.
nlohmann::json echoed(const std::string& answer) {
    const auto body = corvane::test::bodyOf(answer);
    return body.empty() ? nlohmann::json() : nlohmann::json::parse(body);
}

// Gives each test its own listener with short limits and the `echo` handler. `handled` goes up
// before the echo is built, so a count of zero shows that the listener answered by itself without
// calling the handler.
class ListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        listener.start(0, nullptr, [this](const HTTPRequest& request) {
            ++handled;
            return echo(request);
        });
        // A fatal failure in `SetUp` makes GoogleTest skip the test body, and it also guards the
        // dereference that follows.
        ASSERT_TRUE(listener.boundPort());
        port = *listener.boundPort();
    }

    // Short limits let the cases that wait for a deadline finish quickly. Pauses inside the tests
    // must stay below the smallest, 300 ms, wherever the connection is meant to survive them.
    LocalAPIListenerLimits limits{std::chrono::milliseconds(300), std::chrono::milliseconds(1500),
                                  std::chrono::milliseconds(2000), 16};
    // Built from `limits`, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    LocalAPIListener listener{std::make_shared<LocalAPIListenerFactory>(), limits};
    std::atomic<int> handled{0};
    std::uint16_t port = 0;
};

// One request and the part of its echo that matters. Members left out of `expected` are not
// checked, but a member that is named is compared whole, including nested objects.
struct ParsedCase {
    const char* name;
    std::string request;
    nlohmann::json expected;  // members of the echo that must match
};

// Since `headers` is compared whole, the header case also shows that the line without a colon and
// the header with an empty value are dropped, and that leading colons are stripped from a name. In
// the query, `%26` becomes `&` while `+` stays a plus, and a name without `=` gets an empty value.
TEST_F(ListenerTest, ParsesTheRequestLineTargetHeadersAndBody) {
    const std::vector<ParsedCase> cases = {
        {"query with an empty value",
         "GET /jobs?limit=5&cursor= HTTP/1.1\r\nHost: h\r\n\r\n",
         {{"method", "GET"}, {"path", "/jobs"}, {"query", {{"cursor", ""}, {"limit", "5"}}}}},
        {"percent-decoded path, plus kept",
         "GET /meetings/a%20b?q=a+b%26 HTTP/1.1\r\n\r\n",
         {{"path", "/meetings/a b"}, {"query", {{"q", "a+b&"}}}}},
        {"repeated query name keeps the first",
         "GET /x?a=1&a=2&b HTTP/1.1\r\n\r\n",
         {{"query", {{"a", "1"}, {"b", ""}}}}},
        {"method case kept, runs of spaces",
         "get    /status   HTTP/1.0\r\n\r\n",
         {{"method", "get"}, {"path", "/status"}}},
        {"header names folded, later wins, values trimmed",
         "GET / HTTP/1.1\r\nX-API-Key: one\r\nx-api-key: \t two \t\r\nX-Api-Key-Other:v\r\nnocolon\r\n"
         "empty:\r\n::lead: x:y\r\n\r\n",
         {{"headers", {{"x-api-key", "two"}, {"x-api-key-other", "v"}, {"lead", "x:y"}}}}},
        {"body is exactly content-length bytes",
         "POST /s HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloEXTRA",
         {{"body", "hello"}}},
        {"a target that is not a URL is kept raw",
         "GET /a%zz HTTP/1.1\r\n\r\n",
         {{"path", "/a%zz"}, {"query", nlohmann::json::object()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = talk(port, c.request);
        ASSERT_EQ(corvane::test::statusLineOf(answer), "HTTP/1.1 200 OK");
        const auto got = echoed(answer);
        // `got` is const, and a const JSON object must not be indexed with a key it lacks, so
        // `expected` may name just the members that `echo` writes.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(got[key], value) << key;
    }
    EXPECT_EQ(echoed(talk(port, "GET / HTTP/1.1\r\n\r\n"))["port"], port);
}

struct RefusedCase {
    const char* name;
    RawExchange exchange;
};

// Malformed, oversized, incomplete or late requests get the same fixed answer, which does not say
// what was wrong. Several cases carry a body that would be complete under a lenient reading, such
// as `+1` followed by one byte, so accepting the bad framing would reach the handler and fail the
// test.
TEST_F(ListenerTest, RefusesWhatCannotBeReadWithAnEmpty400) {
    // 70 * 1024 is 71,680 bytes of filler, above the 65,536 byte limit for the head even before
    // the request line is counted.
    const std::string bigHeader = "GET / HTTP/1.1\r\nX-Fill: " + std::string(70 * 1024, 'a');
    // In the chunk without its line end, size 2 takes `ab` and then finds `c` where CR LF is due.
    // A repeated `Host` is refused, unlike other repeated headers, where the later value wins. The
    // trickling case sends 58 pieces; at about 30 ms each that is some 1,740 ms, past the 1,500 ms
    // limit, while each gap stays far below 300 ms.
    const std::vector<RefusedCase> cases = {
        {"content-length not a number", {{"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\nxyz"}}},
        {"negative content-length", {{"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}}},
        {"signed content-length", {{"POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx"}}},
        {"a transfer coding beside a length",
         {{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n"}}},
        {"two lengths that differ",
         {{"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"}}},
        {"chunk size not hex",
         {{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"}}},
        {"chunk without its line end",
         {{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"}}},
        {"a chunked body in HTTP/1.0",
         {{"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"}}},
        {"an empty transfer coding beside a length",
         {{"POST /recording/stop HTTP/1.1\r\nTransfer-Encoding: \r\nContent-Length: 2\r\n\r\n{}"}}},
        {"an empty transfer coding alone", {{"POST / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n"}}},
        {"a transfer coding that does not end in chunked",
         {{"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n{}"}}},
        {"an absolute-form target of another scheme", {{"GET https://127.0.0.1:1/health HTTP/1.1\r\n\r\n"}}},
        {"head over 64 KiB without its end", {{bigHeader}}},
        {"head over 64 KiB with its end", {{bigHeader + "\r\n\r\n"}}},
        {"head not UTF-8", {{"GET /\xff HTTP/1.1\r\n\r\n"}}},
        {"Host twice, the later one loopback",
         {{"GET / HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:1\r\n\r\n"}}},
        {"Host twice in other cases, once empty", {{"GET / HTTP/1.1\r\nhost:\r\nHOST: localhost:1\r\n\r\n"}}},
        {"space before the colon", {{"POST / HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n"}}},
        {"tab before the colon", {{"GET / HTTP/1.1\r\nHost\t: 127.0.0.1:1\r\n\r\n"}}},
        {"a folded line", {{"GET / HTTP/1.1\r\nX-A: b\r\n  Host: 127.0.0.1:1\r\n\r\n"}}},
        {"a transfer coding folded onto the next line",
         {{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n , gzip\r\n\r\n2\r\n{}\r\n0\r\n\r\n"}}},
        {"request line of one word", {{"GET\r\n\r\n"}, true}},
        {"lines ending in LF alone never complete", {{"GET / HTTP/1.1\nHost: h\n\n"}, true}},
        {"body shorter than announced", {{"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"}, true}},
        {"peer closes with nothing sent", {{}, true}},
        {"idle connection", {{"GET / HT"}}},
        {"connection that trickles past the request deadline",
         {{"G",  "E", "T",  " ",  "/", " ",  "H",  "T", "T",  "P",  "/", "1",  ".",  "1", "\r",
           "\n", "A", ":",  " ",  "b", "\r", "\n", "C", ":",  " ",  "d", "\r", "\n", "E", ":",
           " ",  "f", "\r", "\n", "G", ":",  " ",  "h", "\r", "\n", "I", ":",  " ",  "j", "\r",
           "\n", "K", ":",  " ",  "l", "\r", "\n", "M", ":",  " ",  "n", "\r", "\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(talk(port, c.exchange), kBadRequestAnswer);
    }
    // Checked once after the loop, so it covers the whole table: not one of these requests reached
    // the handler.
    EXPECT_EQ(handled.load(), 0);
}

// The limit is 4 MiB, 4,194,304 bytes, and each request here announces exactly one byte more. The
// refusal has to come from the announced size, because the excess bytes are not sent.
TEST_F(ListenerTest, BodyOverTheLimitGets413BeforeItIsSent) {
    // The length of 112 counts the JSON text below it, so a change to the message or the limit has
    // to change this number too.
    const std::string answer413 =
        "HTTP/1.1 413 Content Too Large\r\nConnection: close\r\nContent-Length: 112\r\n"
        "Content-Type: application/json\r\n\r\n"
        R"({"error":{"code":"content_too_large","details":{"maximumBytes":4194304},)"
        R"("message":"Request body is too large."}})";
    EXPECT_EQ(talk(port, "POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n"), answer413);
    // Chunk sizes are hexadecimal: 400001 is 4,194,305. In the next request 200000 and 200001 add
    // up to the same total, so the check has to cover the sum of the chunks and not each one
    // alone.
    EXPECT_EQ(talk(port, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n"), answer413);
    // Bytes already in the limit do not change the answer to a chunk that passes it.
    EXPECT_EQ(talk(port, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
                             std::string(0x200000, 'a') + "\r\n200001\r\n"),
              answer413);

    // curl asks to continue before a large body, and sends none of it once refused.
    corvane::test::TempDir folder;
    const auto file = folder / "big.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before curl reads it.
    std::ofstream(file) << std::string(HTTPRequestParser::maximumBodySize + 1, ' ');
    // `--noproxy *` keeps a proxy set in the environment from taking the loopback request, and
    // `--include` puts the status line and headers into the output so that the whole answer can be
    // compared.
    const auto curled = corvane::test::runCommand({"curl", "--silent", "--include", "--noproxy", "*",
                                                   "--max-time", "10", "--data-binary", "@" + file.string(),
                                                   "http://127.0.0.1:" + std::to_string(port) + "/s"});
    // Searching for the status line skips anything curl printed ahead of the final answer, such as
    // an interim response.
    const auto final = curled.output.find("HTTP/1.1 413");
    ASSERT_NE(final, std::string::npos) << curled.output;
    EXPECT_EQ(curled.output.substr(final), answer413);
    EXPECT_EQ(handled.load(), 0);
}

// The first chunk is cut between `abc` and `d` to show that a chunk may span reads. Its extension
// `;x=y` is ignored, and size `A` is hexadecimal for ten bytes.
TEST_F(ListenerTest, ChunkedBodiesAreReadOtherCodingsGet501) {
    const auto chunked =
        talk(port, RawExchange{{"POST /c HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n4;x=y\r\nabc",
                                "d\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n"}});
    EXPECT_EQ(echoed(chunked)["body"], "abcd0123456789");
    // The handler sees a decoded body as if it had come with a plain length: 4 + 10 = 14 bytes,
    // with the transfer coding header removed.
    EXPECT_EQ(echoed(chunked)["headers"]["content-length"], "14");
    EXPECT_FALSE(echoed(chunked)["headers"].contains("transfer-encoding"));
    // The same length twice frames one body.
    EXPECT_EQ(
        echoed(talk(port, "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab"))["body"],
        "ab");
    // These lists end in `chunked`, so the framing is valid but the coding before it is not
    // supported: 501. `gzip` alone does not end in `chunked` and gets 400 in the refusal table. No
    // body is sent, so the head alone decides.
    for (const auto* coding : {"gzip, chunked", "identity, chunked"}) {
        SCOPED_TRACE(coding);
        EXPECT_EQ(talk(port, std::string("POST / HTTP/1.1\r\nTransfer-Encoding: ") + coding + "\r\n\r\n"),
                  "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    // Counts the chunked request and the one with two equal lengths; the 501 answers came without
    // the handler.
    EXPECT_EQ(handled.load(), 2);
}

TEST_F(ListenerTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
    const int fd = corvane::test::connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string head = "PUT /s HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The client waits for the interim answer before it sends the body.
    std::string interim;
    // Reading one byte at a time stops exactly after the blank line, so nothing of the final
    // answer is swallowed here. A closed or failed connection also ends the loop, and the
    // comparison below then reports it.
    char byte = 0;
    while (interim.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1) interim += byte;
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ::send(fd, "abc", 3, MSG_NOSIGNAL);
    const auto answer = corvane::test::readUntilClosed(fd, std::chrono::milliseconds(5000));
    ::close(fd);
    EXPECT_EQ(echoed(answer)["body"], "abc");
}

// The 200 ms of listening must give nothing, and it has to stay below the fixture's 300 ms limit:
// a longer wait would let the connection time out before the body is sent.
TEST_F(ListenerTest, HTTP10ClientIsNeverSentAnInterimAnswer) {
    const int fd = corvane::test::connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string head = "PUT /s HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // Whatever comes before the body is sent would be taken for the answer.
    EXPECT_EQ(corvane::test::readUntilClosed(fd, std::chrono::milliseconds(200)), "");
    ::send(fd, "abc", 3, MSG_NOSIGNAL);
    const auto answer = corvane::test::readUntilClosed(fd, std::chrono::milliseconds(5000));
    ::close(fd);
    EXPECT_EQ(corvane::test::statusLineOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(echoed(answer)["body"], "abc");
}

// The cuts fall inside the version, a header name, the blank line that ends the head, and the
// body, so the parser has to keep its state across reads at each of these places.
TEST_F(ListenerTest, RequestArrivingInPiecesIsHandledOnceWhenItsLastByteArrives) {
    const auto answer =
        talk(port, RawExchange{{"POST /p HT", "TP/1.1\r\nContent-Len", "gth: 6\r\n\r", "\nabc", "def"},
                               false,
                               std::chrono::milliseconds(5000)});
    EXPECT_EQ(echoed(answer)["body"], "abcdef");
    EXPECT_EQ(handled.load(), 1);
}

TEST_F(ListenerTest, TwoRequestsOnOneConnectionGetOneAnswer) {
    const auto answer = talk(port, "GET /first HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\n\r\n");
    EXPECT_EQ(echoed(answer)["path"], "/first");
    // The search starts at offset 1 to pass over the answer's own status line. The echo does not
    // include the HTTP version, so another match would mean a second answer.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos);
    EXPECT_EQ(handled.load(), 1);
}

TEST(ListenerLifecycle, SamePortKeepsTheFirstListenerAndAnotherPortReplacesIt) {
    LocalAPIListener listener;
    // The text is captured by value because the handler stays in the listener after this call has
    // returned.
    const auto answerWith = [](std::string text) {
        return [text](const HTTPRequest&) {
            return HTTPResponse{
                200, {{"Content-Length", std::to_string(text.size())}, {"Connection", "close"}}, text};
        };
    };
    const auto first = corvane::test::freeLoopbackPort();
    listener.start(first, nullptr, answerWith("first"));
    // A second start on the port already served is ignored, new handler included, which is why the
    // answer below is still `first`.
    listener.start(first, nullptr, answerWith("second"));
    EXPECT_EQ(corvane::test::bodyOf(talk(first, "GET / HTTP/1.1\r\n\r\n")), "first");

    const auto other = corvane::test::freeLoopbackPort();
    listener.start(other, nullptr, answerWith("third"));
    // Moving to another port must also close the old one, not just open the new one.
    EXPECT_EQ(talk(first, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
    EXPECT_EQ(corvane::test::bodyOf(talk(other, "GET / HTTP/1.1\r\n\r\n")), "third");

    listener.stop();
    EXPECT_EQ(talk(other, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
    EXPECT_FALSE(listener.listenerPort());
}

// `stop()` runs on the thread that is serving the request, so it must not wait for that request to
// finish, or neither would ever end. The answer is still delivered, and later connections are
// refused.
TEST(ListenerLifecycle, StopFromInsideARequestStillAnswersIt) {
    LocalAPIListener listener;
    listener.start(0, nullptr, [&listener](const HTTPRequest&) {
        listener.stop();
        return HTTPResponse{200, {{"Content-Length", "4"}, {"Connection", "close"}}, "done"};
    });
    // Read before the first request, since that request stops the listener.
    const auto port = *listener.boundPort();
    EXPECT_EQ(corvane::test::bodyOf(talk(port, "GET / HTTP/1.1\r\n\r\n")), "done");
    EXPECT_EQ(talk(port, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
}

TEST(ListenerLifecycle, TakenPortIsReportedAsFailedAndNotRetriedOnTheSamePort) {
    LocalAPIListener holder;
    holder.start(0, nullptr, echo);
    const auto taken = *holder.boundPort();

    LocalAPIListener listener;
    std::vector<LocalAPIListenerState::Kind> states;
    std::string error;
    // Called during `start`, so both states are already recorded when `start` returns. The last
    // error text that is not empty is kept for the check below.
    const auto record = [&](const LocalAPIListenerState& state) {
        states.push_back(state.kind);
        if (!state.error.empty()) error = state.error;
    };
    listener.start(taken, record, echo);
    EXPECT_EQ(states, (std::vector{LocalAPIListenerState::Kind::setup, LocalAPIListenerState::Kind::failed}));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // The port asked for is remembered although binding failed, which is what lets the next start
    // recognise it as the same port.
    EXPECT_EQ(listener.listenerPort(), taken);

    listener.start(taken, record, echo);
    // Still two entries: the repeated start reported neither a new setup nor another failure.
    EXPECT_EQ(states.size(), 2u);
}

// Linux lists one entry per thread in this folder. The total includes threads that do not belong
// to the listener, so callers compare it with an earlier count instead of a fixed number.
int threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// Connections that are opened and then say nothing; closed with the set.
struct SilentConnections {
    ~SilentConnections() {
        for (const int fd : fds) ::close(fd);
    }
    // Connections that fail are skipped, so the set may hold fewer than `count`.
    void open(std::uint16_t port, int count) {
        for (int i = 0; i < count; ++i)
            if (const int fd = corvane::test::connectLoopback(port); fd >= 0) fds.push_back(fd);
    }
    std::vector<int> fds;
};

const std::string kHealth = "GET /health HTTP/1.1\r\n\r\n";

// Connections of earlier rounds stay open on the client side, so the newcomer meets a full
// listener in each round.
TEST(ListenerUnderLoad, SilentConnectionsAtTheCapGiveWayToANewcomer) {
    LocalAPIListener listener;  // the shipped limits: 128 connections, 10 s to be idle
    listener.start(0, nullptr, echo);
    const auto port = *listener.boundPort();
    SilentConnections silent;
    // Each round fills every slot again, as a client that keeps reconnecting would.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // 140 is above the cap of 128, so a single round is enough to fill every slot.
        silent.open(port, 140);
        const auto started = std::chrono::steady_clock::now();
        const auto answer = talk(port, RawExchange{{kHealth}, false, std::chrono::milliseconds(4000)});
        EXPECT_EQ(echoed(answer)["path"], "/health");
        // Four seconds is well under the 10 s idle limit, so a slot cannot have come free just by
        // the silent connections timing out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
}

// The idle and request limits are set far above the 600 ms head limit, so a refusal of the
// trickling head can come from that limit alone.
TEST(ListenerUnderLoad, HeadThatTricklesInIsRefusedAtItsOwnDeadline) {
    LocalAPIListenerLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(5000);
    limits.requestTimeout = std::chrono::milliseconds(20'000);
    limits.headTimeout = std::chrono::milliseconds(600);
    LocalAPIListener listener(std::make_shared<LocalAPIListenerFactory>(), limits);
    std::atomic<int> handled = 0;
    listener.start(0, nullptr, [&](const HTTPRequest& request) {
        ++handled;
        return echo(request);
    });
    RawExchange trickle{{}, false, std::chrono::milliseconds(5000)};
    // The blank line that ends the head is never sent. Sixty pieces at 30 ms make about 1,800 ms,
    // three times the head limit, while each gap is far too short to count as idle.
    for (int i = 0; i < 60; ++i) trickle.pieces.push_back(i == 0 ? "GET / HTTP/1.1\r\n" : "X: y\r\n");
    EXPECT_EQ(talk(*listener.boundPort(), trickle), kBadRequestAnswer);
    // A body may take longer than the head: only the request's own deadline bounds it.
    RawExchange slowBody{
        {"PUT /b HTTP/1.1\r\nContent-Length: 2\r\n\r\n"}, false, std::chrono::milliseconds(5000)};
    // 25 pieces of 30 ms make 750 ms between head and body, more than the 600 ms head limit, so
    // the request would fail if that limit still ran after the head was complete.
    slowBody.pieces.resize(25);  // empty pieces: 30 ms of silence each
    slowBody.pieces.push_back("a");
    slowBody.pieces.push_back("b");
    const auto slowAnswer = talk(*listener.boundPort(), slowBody);
    EXPECT_EQ(echoed(slowAnswer)["body"], "ab");
    EXPECT_EQ(handled.load(), 1);
}

// Requests of a path given one worker take turns on it, while requests of other paths pass
// them in the queue: callers of a slow route alone never hold up the rest.
TEST(ListenerUnderLoad, AConfinedPathTakesTurnsWhileOtherPathsPassIt) {
    LocalAPIListenerLimits limits;
    limits.workerThreads = 3;
    limits.workersPerPath = {{"/slow", 1}};
    LocalAPIListener listener(std::make_shared<LocalAPIListenerFactory>(), limits);
    std::mutex mutex;
    // Signals both ways: a handler reports that it has started, and the test reports that handlers
    // may finish.
    std::condition_variable changed;
    int slowRunning = 0;
    int slowMost = 0;
    int slowDone = 0;
    bool release = false;
    listener.start(0, nullptr, [&](const HTTPRequest& request) {
        if (request.path == "/slow") {
            std::unique_lock lock(mutex);
            // Keeps the highest number of slow handlers seen at the same time. The wait below
            // gives up the mutex, so a second slow handler could enter and raise it if the path
            // were not confined.
            slowMost = std::max(slowMost, ++slowRunning);
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --slowRunning;
            ++slowDone;
        }
        return echo(request);
    });
    const auto port = *listener.boundPort();
    std::vector<std::thread> slowCallers;
    for (int i = 0; i < 6; ++i)
        slowCallers.emplace_back([port] { talk(port, "GET /slow HTTP/1.1\r\n\r\n"); });
    {
        std::unique_lock lock(mutex);
        // Makes sure one slow request holds its worker before the quick ones are timed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return slowRunning == 1; }));
    }
    // Five slow requests wait in the queue ahead of these, with two workers free.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(echoed(talk(port, kHealth))["path"], "/health");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    {
        std::lock_guard lock(mutex);
        // Shows that the quick answers came while the first slow request was still blocked, not
        // after it had finished.
        EXPECT_EQ(slowDone, 0);
        // Stays true from here on, so the five queued requests pass their wait at once and need no
        // further notification.
        release = true;
        changed.notify_all();
    }
    // Each caller returns after its exchange has ended, so the counters can be read below without
    // the lock.
    for (auto& caller : slowCallers) caller.join();
    EXPECT_EQ(slowDone, 6);
    EXPECT_EQ(slowMost, 1);
}

TEST_F(ListenerTest, RefusedAndTimedOutConnectionsStartNoThreads) {
    // Taken after `SetUp`, so threads the listener has started by then are part of the baseline.
    const int baseline = threadCount();
    SilentConnections silent;
    int most = baseline;
    // Some finish their request line and close, some are refused at once, the rest time out.
    for (int round = 0; round < 8; ++round) {
        silent.open(port, 40);
        for (int i = 0; i < 10; ++i) {
            const int fd = corvane::test::connectLoopback(port);
            ::send(fd, "BAD\r\n\r\n", 7, MSG_NOSIGNAL);
            silent.fds.push_back(fd);
        }
        // 150 ms is half the shortest limit, so this round's silent connections are still open
        // when threads are counted, while those of earlier rounds are running into their timeouts.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        most = std::max(most, threadCount());
    }
    EXPECT_LE(most, baseline);
    // After 400 attempted connections that brought no valid request, an ordinary one must still be
    // served.
    EXPECT_EQ(echoed(talk(port, kHealth))["path"], "/health");
}

}  // namespace
