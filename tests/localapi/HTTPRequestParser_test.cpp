/*
 * Feeds raw request bytes to the HTTP request parser, one table row at a time, and compares the
 * verdict with the one the row expects. Each row goes through a single static call with all its
 * bytes at once, so no row depends on another or on their order. The verdict and the
 * interim-answer flag are compared for every row, while path and Host are compared only when a
 * request comes back. Rows for refusals therefore leave those two at their defaults.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "localapi/HTTPRequest.hpp"

using namespace corvane::localapi;
using Kind = HTTPRequestParseResult::Kind;

namespace {

// Rows are written as positional aggregates, so the order of the fields matters: a new field
// belongs at the end, with a default, or the existing rows shift their values into the wrong
// members.
struct ParseCase {
    const char* name;
    // A std::string rather than a literal pointer, because many rows are built by joining a head
    // to kChunkedBody.
    std::string bytes;
    Kind kind;
    // The default is an expectation too: a row that leaves it out asserts that the parser does not
    // ask for an interim answer.
    bool expectsContinue = false;
    // For a complete request: its path and the Host it is checked against.
    std::string path = "";
    // Left at nullopt, a complete request must have no Host at all, as in the "1.1 chunked" row,
    // which sends none.
    std::optional<std::string> host = std::nullopt;
};

// Starts with the line end of the last header field and the blank line that closes the head, so
// the text before it must stop without its own CRLF. Then come a chunk of size 2 holding {}, the
// zero chunk and the closing blank line.
const std::string kChunkedBody = "\r\n\r\n2\r\n{}\r\n0\r\n\r\n";

TEST(HTTPRequestParser, FramingVersionAndTargetForm) {
    // The size rows sit on both sides of one limit, 4194304 bytes, which is 400000 in hex. A
    // Content-Length of 4194304 is accepted and stays incomplete, as no body follows; 4194305, or
    // a chunk size of 400001, is too large before any body byte arrives.
    const std::vector<ParseCase> cases = {
        // Expect: 100-continue is honoured for HTTP/1.1 only.
        {"1.1 asks to continue", "PUT /s HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n",
         Kind::incomplete, true},
        {"1.0 never gets an interim answer",
         "PUT /s HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", Kind::incomplete, false},
        {"no version is not 1.1", "PUT /s\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n",
         Kind::incomplete, false},
        {"a malformed version is not 1.1",
         "PUT /s HTTP/1.10\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", Kind::incomplete, false},
        {"1.0 chunked body is faulty framing",
         "POST /r HTTP/1.0\r\nTransfer-Encoding: chunked" + kChunkedBody, Kind::invalid},
        {"chunked without a version", "POST /r\r\nTransfer-Encoding: chunked" + kChunkedBody, Kind::invalid},
        {"1.1 chunked", "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked" + kChunkedBody, Kind::complete,
         false, "/r"},
        // Any Transfer-Encoding other than exactly chunked is refused, an empty one above all.
        {"empty coding beside a length",
         "POST /recording/stop HTTP/1.1\r\nTransfer-Encoding: \r\nContent-Length: 2\r\n\r\n{}",
         Kind::invalid},
        {"empty coding alone", "POST /r HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n", Kind::invalid},
        {"coding of blanks", "POST /r HTTP/1.1\r\nTransfer-Encoding: \t \r\n\r\n", Kind::invalid},
        {"empty line beside chunked",
         "POST /r HTTP/1.1\r\nTransfer-Encoding:\r\nTransfer-Encoding: chunked" + kChunkedBody,
         Kind::invalid},
        {"empty element before chunked", "POST /r HTTP/1.1\r\nTransfer-Encoding: , chunked" + kChunkedBody,
         Kind::invalid},
        {"chunked twice", "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked, chunked" + kChunkedBody,
         Kind::invalid},
        {"chunked on two lines",
         "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked" + kChunkedBody,
         Kind::invalid},
        {"chunked not last", "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked, gzip" + kChunkedBody,
         Kind::invalid},
        {"no chunked at all", "POST /r HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", Kind::invalid},
        {"another coding under chunked", "POST /r HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         Kind::unsupported},
        {"another coding on its own line",
         "POST /r HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
         Kind::unsupported},
        // A line folded onto the field before it is refused, not read alone or dropped.
        {"coding folded onto the next line",
         "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n , gzip" + kChunkedBody, Kind::invalid},
        {"fold by a tab", "GET /r HTTP/1.1\r\nX-A: b\r\n\tc\r\n\r\n", Kind::invalid},
        {"fold that holds a colon", "GET /r HTTP/1.1\r\nX-A: b\r\n c: d\r\n\r\n", Kind::invalid},
        {"blank before the first field", "GET /r HTTP/1.1\r\n Host: h\r\n\r\n", Kind::invalid},
        {"blanks inside a value stay", "GET /r HTTP/1.1\r\nX-A: b  c\r\n\r\n", Kind::complete, false, "/r"},
        // An empty length is malformed, not absent.
        {"empty length", "POST /r HTTP/1.1\r\nContent-Length:\r\n\r\n{}", Kind::invalid},
        {"length of blanks", "POST /r HTTP/1.1\r\nContent-Length:  \r\n\r\n{}", Kind::invalid},
        // A body over the limit is too large, whether announced or sent in chunks.
        {"length one over the limit", "POST /r HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", Kind::tooLarge},
        {"length of many digits", "POST /r HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         Kind::tooLarge},
        {"length at the limit", "POST /r HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n", Kind::incomplete},
        {"chunk over the limit", "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n",
         Kind::tooLarge},
        {"chunk size of many digits",
         "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0000ffffffffffffffff\r\n", Kind::tooLarge},
        // An absolute-form target names the host in place of the Host field.
        {"absolute form", "GET http://127.0.0.1:47823/health HTTP/1.1\r\nHost: evil.example:1\r\n\r\n",
         Kind::complete, false, "/health", "127.0.0.1:47823"},
        {"absolute form, scheme and host in capitals, no path",
         "GET HTTP://LOCALHOST:47823?limit=1 HTTP/1.1\r\n\r\n", Kind::complete, false, "/",
         "LOCALHOST:47823"},
        {"absolute form to another host",
         "GET http://evil.example/health HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", Kind::complete, false,
         "/health", "evil.example"},
        {"origin form keeps its Host", "GET /health HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", Kind::complete,
         false, "/health", "127.0.0.1:1"},
        {"https", "GET https://127.0.0.1:47823/health HTTP/1.1\r\n\r\n", Kind::invalid},
        {"another scheme", "GET ftp://127.0.0.1:47823/health HTTP/1.1\r\n\r\n", Kind::invalid},
        {"user information", "GET http://me@127.0.0.1:47823/health HTTP/1.1\r\n\r\n", Kind::invalid},
        {"empty host", "GET http:///health HTTP/1.1\r\n\r\n", Kind::invalid},
        {"no authority", "GET http:/health HTTP/1.1\r\n\r\n", Kind::invalid},
        {"not a URL", "GET http://127.0.0.1:1/%zz HTTP/1.1\r\n\r\n", Kind::invalid},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure, since all rows share the same assertion lines.
        SCOPED_TRACE(c.name);
        const auto result = HTTPRequestParser::parseRequest(c.bytes);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.expectsContinue, c.expectsContinue);
        // Holds in both directions: a complete verdict must bring a request, and any other verdict
        // must bring none.
        EXPECT_EQ(result.request.has_value(), c.kind == Kind::complete);
        // The expectation above does not end the test when it fails, so this check also keeps the
        // lines below from reading an empty optional.
        if (!result.request) continue;
        EXPECT_EQ(result.request->path, c.path);
        const auto* host = result.request->header("host");
        // A null pointer becomes nullopt, which keeps a missing Host distinct from an empty one.
        EXPECT_EQ(host ? std::optional<std::string>(*host) : std::nullopt, c.host);
        // The "1.1 chunked" row gives this check its weight: it alone sends the field and still
        // completes.
        EXPECT_FALSE(result.request->header("transfer-encoding"));
    }
}

}  // namespace
