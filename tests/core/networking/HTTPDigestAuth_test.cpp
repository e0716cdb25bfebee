#include "core/networking/HTTPDigestAuth.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// RFC 7616, section 3.9.1.
const std::string kNonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
const std::string kClientNonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
const std::string kOpaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";

std::string challengeText(const std::string& algorithm, const std::string& qop = "qop=\"auth, auth-int\", ") {
    return "Digest realm=\"http-auth@example.org\", " + qop + "algorithm=" + algorithm + ", nonce=\"" +
           kNonce + "\", opaque=\"" + kOpaque + "\"";
}

TEST(HTTPDigestAuth, AnswersTheChallengesOfTheStandard) {
    struct Case {
        std::string header;
        std::string response;
    };
    const Case cases[] = {
        {challengeText("MD5"), "8ca523f5e9506fed4657c9700eebdbec"},
        {challengeText("SHA-256"), "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        {challengeText("SHA-256-sess"), "2fd51b3a77ad75bad6afad6003e818d767133c46d9e2749e7f5232ae1ea3efd7"},
        {challengeText("MD5-sess"), "e783283f46242139c486a698fec7211d"},
        // RFC 2069's form, without qop.
        {challengeText("MD5", ""), "7b2cc3b30e75b4777ea31027084363fd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto challenge = DigestChallenge::parse({c.header});
        ASSERT_TRUE(challenge);
        const auto header = digestAuthorization(*challenge, "Mufasa", "Circle of Life", "GET",
                                                "/dir/index.html", 1, kClientNonce);
        ASSERT_TRUE(header);
        EXPECT_NE(header->find("response=\"" + c.response + "\""), std::string::npos) << *header;
        EXPECT_NE(header->find("opaque=\"" + kOpaque + "\""), std::string::npos);
        EXPECT_EQ(header->find("nc=") != std::string::npos, challenge->qopAuth);
    }
}

TEST(HTTPDigestAuth, ReadsOnlyChallengesItCanAnswer) {
    // Beside another scheme, in one header or several; quoted text with escapes.
    auto found = DigestChallenge::parse(
        {"Basic realm=\"x\"",
         R"(Negotiate, Basic realm="a, b", Digest realm="say \"hi\"", nonce=abc, stale=TRUE)"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->realm, "say \"hi\"");
    EXPECT_EQ(found->nonce, "abc");
    EXPECT_TRUE(found->stale);
    EXPECT_EQ(found->algorithm, "MD5");
    // What this client cannot answer is left to others.
    for (const auto* header : {"Basic realm=\"x\"", "Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256",
                               "Digest realm=\"x\", nonce=\"n\", qop=\"auth-int\"", "Digest realm=\"x\"",
                               "Digest realm=\"x\r\nSet-Cookie: a\", nonce=\"n\"", "", "Digest", "=,\"\\"})
        EXPECT_FALSE(DigestChallenge::parse({header})) << header;
    // The second of two Digest challenges, when only it can be answered.
    found = DigestChallenge::parse(
        {"Digest realm=\"x\", nonce=\"n1\", algorithm=SHA-512-256, Digest realm=\"x\", nonce=\"n2\""});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nonce, "n2");
}

TEST(HTTPDigestAuth, AUserNameCannotBreakOutOfItsQuotes) {
    const auto challenge = DigestChallenge::parse({challengeText("MD5")});
    ASSERT_TRUE(challenge);
    const auto header = digestAuthorization(*challenge, "a\"b\\c", "pw", "GET", "/", 2, "c");
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->starts_with(R"(Digest username="a\"b\\c", )")) << *header;
    EXPECT_NE(header->find("nc=00000002"), std::string::npos);
    EXPECT_FALSE(digestAuthorization(*challenge, "a\r\nX-Evil: 1", "pw", "GET", "/", 1, "c"));
    EXPECT_FALSE(digestAuthorization(*challenge, "alice", "p\nw", "GET", "/", 1, "c"));
}

}  // namespace
}  // namespace corvane
