/*
 * Checks two things a provider health check rests on: the validators for configured text, and the
 * way one JSON POST turns its answer or failure into text. The validator test sends a table of
 * inputs through `outcome`, which folds success and a thrown error into one comparable string. The
 * POST test queues an answer in a shared fake transport before each call, then looks at the
 * returned body, the recorded request or the error thrown.
 */
#include "summary/SummaryProviderDiagnosticSupport.hpp"

#include <gtest/gtest.h>

#include "summary/SummaryProviderDiagnosticError.hpp"
#include "support/FakeHTTPTransport.hpp"

namespace corvane {
namespace {

using Support = SummaryProviderDiagnosticSupport;
using Kind = SummaryProviderDiagnosticError::Kind;

// The message a check fails with, or "ok".
template <typename Check>
std::string outcome(Check&& check) {
    // Any other exception type passes through and fails the test, so a validator must report bad
    // input with this error type and the `invalidConfiguration` kind.
    try {
        check();
        return "ok";
    } catch (const SummaryProviderDiagnosticError& error) {
        EXPECT_EQ(error.kind(), Kind::invalidConfiguration);
        return error.what();
    }
}

TEST(SummaryProviderDiagnosticSupport, ValidatorsTable) {
    struct Case {
        char kind;  // u: URL, t: token, T: token with slash, s: secret, c: command
        std::string text;
        std::string expected;
    };
    // The field name "F" must come back at the start of the message. Several inputs break two
    // rules and so fix the order of checks: "sk-abc\t" ends in a control character but is reported
    // as trailing whitespace, and "a\nb" is reported as a line break, not as a control character.
    // The secret with a zero byte is built with its length of 5, since a plain literal would end
    // at "sk-".
    const std::vector<Case> cases = {
        {'u', "https://api.example.com/v1/chat/completions", "ok"},
        {'u', "HTTPS://api.example.com/v1", "ok"},
        {'u', "http://127.0.0.1:11434/api/chat", "ok"},
        {'u', "", "F is empty."},
        {'u', " https://a.example", "F has leading or trailing whitespace."},
        {'u', "https://a.example/v1 ", "F has leading or trailing whitespace."},
        {'u', "https://a.example/a b", "F contains whitespace."},
        {'u', "https://a.example/\xE2\x80\x8B",
         "F contains control characters."},  // zero-width space: a format character
        {'u', "ftp://a.example/v1", "F must be a valid http(s) URL."},
        {'u', "http:///v1", "F must be a valid http(s) URL."},
        {'u', "api.example.com/v1", "F must be a valid http(s) URL."},
        {'t', "gpt-4o_mini.v2:latest+x", "ok"},
        {'t', "модель-1", "ok"},
        {'t', "org/model", "F contains unsupported special characters."},
        {'T', "org/model", "ok"},
        {'t', "model@home", "F contains unsupported special characters."},
        {'t', "a b", "F contains whitespace."},
        {'t', "", "F is empty."},
        {'s', "sk-abc def", "ok"},
        {'s', "sk-abc\ndef", "F contains a line break."},
        {'s', std::string("sk-\0x", 5), "F contains control characters."},
        {'s', "sk-\x1b", "F contains control characters."},
        {'s', "sk-abc\t", "F has leading or trailing whitespace."},
        {'c', "claude -p", "ok"},
        {'c', "", "Command is empty."},
        {'c', "a\nb", "Command contains a line break."},
    };
    for (const auto& c : cases) {
        const auto result = outcome([&] {
            switch (c.kind) {
                // The casts to void drop what the validators return, so that all branches give the
                // lambda the same return type as `validateCommand`.
                case 'u':
                    return void(Support::validateURL(c.text, "F"));
                case 't':
                    return void(Support::validateToken(c.text, "F", false));
                case 'T':
                    return void(Support::validateToken(c.text, "F", true));
                case 's':
                    return void(Support::validateSecret(c.text, "F"));
                default:
                    return Support::validateCommand(c.text);
            }
        });
        EXPECT_EQ(result, c.expected) << c.kind << " " << c.text;
    }
}

TEST(SummaryProviderDiagnosticSupport, PostJSONReportsStatusWithTheStartOfTheBody) {
    auto transport = std::make_shared<test::FakeHTTPTransport>();
    transport->enqueue(200, "body");
    EXPECT_EQ(Support::postJSON("{}", "https://h.example/v1", "k", 20, transport), "body");
    const auto request = transport->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout.count(), 20);

    // The excerpt is cut to 500 bytes before it is trimmed: two spaces and 498 letters survive the
    // cut, and trimming leaves the 498 letters expected below. Trimming first would leave 500.
    const std::string longBody = "  " + std::string(600, 'e');
    // With 499 letters and a two-byte letter the body is 501 bytes long, so the cut leaves half a
    // letter. The expected message then has no excerpt at all.
    std::string cutInsideLetter(499, 'a');
    cutInsideLetter += "\xD0\x96";  // the 500-byte cut splits this letter
    struct Case {
        HTTPResponse response;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{401, " {\"error\":\"bad key\"}\n"},
         Kind::http,
         "HTTP 401 from https://h.example/v1: {\"error\":\"bad key\"}"},
        {{500, ""}, Kind::http, "HTTP 500 from https://h.example/v1"},
        {{502, longBody}, Kind::http, "HTTP 502 from https://h.example/v1: " + std::string(498, 'e')},
        {{503, cutInsideLetter}, Kind::http, "HTTP 503 from https://h.example/v1"},
        {{0, ""}, Kind::invalidResponse, "Response is not HTTP."},
    };
    for (const auto& c : cases) {
        transport->enqueue(c.response);
        try {
            // The query string carries a secret, and the expected messages name the address
            // without it.
            Support::postJSON("{}", "https://h.example/v1?key=secret", "", 20, transport);
            ADD_FAILURE() << "expected " << c.message;
        } catch (const SummaryProviderDiagnosticError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // The last call passed an empty key, so at most one header may be left in its request.
    EXPECT_FALSE(transport->requests().back().headers.size() > 1) << "no Authorization header without a key";

    transport->enqueue(
        HTTPTransportError(HTTPTransportError::Reason::cannotConnect, "Connection refused", 7));
    try {
        // The fragment "#f" must be missing from the message, just as the query was above, while
        // the port and path stay.
        Support::postJSON("{}", "http://127.0.0.1:9/x#f", "", 20, transport);
        ADD_FAILURE();
    } catch (const SummaryProviderDiagnosticError& error) {
        EXPECT_EQ(error.kind(), Kind::network);
        EXPECT_STREQ(error.what(), "Network error for http://127.0.0.1:9/x: Connection refused");
    }
}

}  // namespace
}  // namespace corvane
