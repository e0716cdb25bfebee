// GET /logs/recent over a real socket against a real app.log and app.log.1: parsing, the
// level and time filters, newest-first order with ties kept in writing order, and paging.
#include "localapi/LocalAPILogReader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "automation/LocalHTTPAPISettings.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "localapi/LocalAPIListener.hpp"
#include "localapi/LocalAPIRoutes.hpp"
#include "localapi/LocalAPITestSupport.hpp"

using namespace corvane;
using namespace corvane::localapi;
using nlohmann::json;

namespace {

constexpr const char* kKey = "log-reader-key";

// The route reads where the rig's logger writes; its own request lines are left out of most checks.
class LogReaderTest : public ::testing::Test, protected test::LocalAPIRig {
  protected:
    void SetUp() override {
        test::storeAPIKey(*settingsStore, *keychain, kKey);
        installLocalAPIRoutes(*handlers, {});
        listener.start(0, nullptr, [this](const HTTPRequest& request) { return handlers->handle(request); });
        port = *listener.boundPort();
    }

    void write(const char* name, const std::string& text) { std::ofstream(logs.path() / name) << text; }

    std::pair<std::string, json> recent(const std::string& query = "") {
        const auto answer = test::apiRequest(port, "GET", "/logs/recent" + query, kKey);
        return {test::statusLineOf(answer), json::parse(test::bodyOf(answer))};
    }
    // The messages of the answer's items, ignoring the request lines the route itself logs.
    static std::vector<std::string> messages(const json& answer) {
        std::vector<std::string> out;
        for (const auto& item : answer["items"])
            if (item["component"] != "LocalAPI") out.push_back(item["message"]);
        return out;
    }

    std::shared_ptr<LocalAPIHandlers> handlers =
        std::make_shared<LocalAPIHandlers>(settingsStore, keychain, logging);
    LocalAPIListener listener;
    std::uint16_t port = 0;
};

TEST_F(LogReaderTest, ParsesOnlyLinesTheLoggerWrites) {
    const auto line = LocalAPILogReader::parseLogLine("2026-12-14T10:00:00+02:00 [WARN] [Pipeline] a [b] c");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, "WARN");
    EXPECT_EQ(line->component, "Pipeline");
    EXPECT_EQ(line->message, "a [b] c");
    EXPECT_EQ(LocalAPIHandlers::iso8601(line->timestamp),
              LocalAPIHandlers::iso8601(*parseISO8601("2026-12-14T08:00:00Z")));
    for (const char* rejected :
         {"2026-12-14T10:00:00.250Z [INFO] [App] fractions", "2026-12-14T10:00:00 [INFO] [App] no zone",
          "continued message line", "2026-12-14T10:00:00Z [info] [App] lower-case level",
          "2026-12-14T10:00:00Z [INFO] [] empty component"}) {
        SCOPED_TRACE(rejected);
        EXPECT_FALSE(LocalAPILogReader::parseLogLine(rejected));
    }
}

TEST_F(LogReaderTest, FiltersSortsAndPagesBothFiles) {
    write("app.log.1",
          "2026-12-14T09:00:00Z [INFO] [App] old one\n"
          "2026-12-14T12:00:00Z [INFO] [App] rotated but newer (clock change)\n"
          "2026-12-14T09:30:00Z [ERROR] [Pipeline] failed\n"
          "second line of that failure\n");
    write("app.log",
          "2026-12-14T10:00:00Z [WARN] [Recording] same second, written first\n"
          "2026-12-14T10:00:00Z [INFO] [Recording] same second, written second\n"
          "\n"
          "2026-12-14T10:00:01.500Z [INFO] [App] fractional stamp\n"
          "2026-12-14T11:00:00+01:00 [DEBUG] [App] ten o'clock in UTC\n");

    auto [status, all] = recent("?limit=500");
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(messages(all), (std::vector<std::string>{
                                 "rotated but newer (clock change)", "same second, written first",
                                 "same second, written second", "ten o'clock in UTC", "failed", "old one"}));
    EXPECT_EQ(all["items"].back(),
              json({{"component", "App"},
                    {"level", "info"},
                    {"message", "old one"},
                    {"timestamp", LocalAPIHandlers::iso8601(*parseISO8601("2026-12-14T09:00:00Z"))}}));

    EXPECT_EQ(messages(recent("?level=warn").second),
              (std::vector<std::string>{"same second, written first"}));
    EXPECT_EQ(messages(recent("?level=warning").second), (std::vector<std::string>{}));
    EXPECT_EQ(recent("?level=").second["items"], json::array());
    // A "since" that names a line's second keeps it; one that cannot be read is ignored.
    EXPECT_EQ(messages(recent("?since=2026-12-14T10:00:00Z&level=INFO").second),
              (std::vector<std::string>{"rotated but newer (clock change)", "same second, written second"}));
    EXPECT_EQ(messages(recent("?since=2026-12-14T10:00:00.5Z&level=INFO").second).size(), 3u);
    EXPECT_EQ(messages(recent("?since=yesterday&level=INFO").second).size(), 3u);

    // Pages of two over the five INFO and DEBUG lines of the files (the route's own request
    // lines are INFO too, so the level filter picks DEBUG and ERROR lines).
    write("app.log.1", "");
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += "2026-12-14T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                 "Z [DEBUG] [App] line " + std::to_string(i) + "\n";
    write("app.log", lines);
    std::vector<std::size_t> sizes;
    std::string query = "?level=debug&limit=5";
    for (;;) {
        const auto page = recent(query).second;
        sizes.push_back(page["items"].size());
        if (page["nextCursor"].is_null()) break;
        query = "?level=debug&limit=5&cursor=" + page["nextCursor"].get<std::string>();
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 5, 2}));
}

TEST_F(LogReaderTest, NoFilesGiveAnEmptyPageAndABadCursorIsRefusedFirst) {
    std::filesystem::remove_all(logs.path());
    // The route logs its own request first (INFO): only other levels show an empty log.
    auto [status, answer] = recent("?level=ERROR");
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer, json({{"items", json::array()}, {"nextCursor", nullptr}}));
    for (const char* cursor : {"@@@@", "LTE=", "YWJj"}) {  // not Base64, "-1", "abc"
        SCOPED_TRACE(cursor);
        auto [badStatus, bad] = recent(std::string("?cursor=") + cursor);
        EXPECT_EQ(badStatus, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(bad["error"]["message"], "Invalid cursor.");
    }
}

}  // namespace
