// GET /logs/recent over a real socket against a real app.log and app.log.1: parsing, the
// level and time filters, newest-first order with ties kept in writing order, and paging.
#include "localapi/LocalAPILogReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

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

// The whole-file rule: every line of both files parsed, filtered, sorted newest first with ties
// in written order, then paged.
json wholeFileAnswer(const std::filesystem::path& folder, const std::map<std::string, std::string>& query) {
    const auto pagination = LocalAPIHandlers::pagination(query);
    std::vector<ParsedLogLine> kept;
    for (const auto& line : LocalAPILogReader(folder).recentLogLines()) {
        auto parsed = LocalAPILogReader::parseLogLine(line);
        if (!parsed) continue;
        if (query.contains("level") && parsed->level != query.at("level")) continue;
        if (query.contains("since") && parsed->timestamp < *parseISO8601(query.at("since"))) continue;
        kept.push_back(std::move(*parsed));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const ParsedLogLine& a, const ParsedLogLine& b) {
        return a.timestamp > b.timestamp;
    });
    return LocalAPIHandlers::page(kept.size(), pagination, [&](std::size_t i) {
        std::string level = kept[i].level;
        std::transform(level.begin(), level.end(), level.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return json{{"timestamp", LocalAPIHandlers::iso8601(kept[i].timestamp)},
                    {"level", level},
                    {"component", kept[i].component},
                    {"message", kept[i].message}};
    });
}

// Pages are read from the end of the files, block by block, and stop once the page is known:
// on logs of many blocks (lines across block ends, a line longer than a block, several lines
// a second, continuation lines, both files, no final line feed) every page is the one the
// whole-file rule gives.
TEST(LogReaderFromTheEnd, EveryPageIsTheOneTheWholeFilesGive) {
    test::TempDir folder("corvane-log-tail");
    std::string rotated;
    std::string current;
    const char* levels[] = {"INFO", "INFO", "WARN", "INFO", "ERROR"};
    for (int i = 0; i < 9000; ++i) {
        // Three lines a second; the stamps run on from the rotated file into the live one.
        const auto stamp =
            LocalAPIHandlers::iso8601(*parseISO8601("2026-12-14T08:00:00Z") + std::chrono::seconds(i / 3));
        std::string& file = i < 5000 ? rotated : current;
        file += stamp + " [" + levels[i % 5] + "] [Comp" + std::to_string(i % 7) + "] line " +
                std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), 'x') + "\n";
        if (i % 97 == 0) file += "a continuation line of that message\n\n";
        if (i == 6000) file += stamp + " [INFO] [Long] " + std::string(150'000, 'y') + "\n";
    }
    current.pop_back();  // a last line still being written
    std::ofstream(folder.path() / "app.log.1", std::ios::binary) << rotated;
    std::ofstream(folder.path() / "app.log", std::ios::binary) << current;

    const auto cursor = [](int offset) { return LocalAPIHandlers::encodeCursor(offset); };
    const std::vector<std::map<std::string, std::string>> queries{
        {},
        {{"limit", "500"}},
        {{"limit", "1"}},
        {{"limit", "7"}, {"cursor", cursor(2998)}},    // the page across the Long line
        {{"limit", "500"}, {"cursor", cursor(3700)}},  // into the rotated file
        {{"limit", "500"}, {"cursor", cursor(8900)}},  // past the end of the lines
        {{"level", "ERROR"}, {"limit", "3"}},
        {{"level", "WARN"}, {"limit", "500"}, {"cursor", cursor(1000)}},
        {{"level", "DEBUG"}},  // no line: both files read through
        {{"since", "2026-12-14T10:00:00Z"}, {"limit", "500"}},
        {{"since", "2026-12-14T08:20:00Z"}, {"level", "INFO"}, {"limit", "500"}, {"cursor", cursor(400)}},
    };
    const LocalAPILogReader reader(folder.path());
    for (const auto& query : queries) {
        SCOPED_TRACE(json(query).dump());
        HTTPRequest request;
        request.method = "GET";
        request.path = "/logs/recent";
        request.query = query;
        const auto answer = reader.handleRecentLogs(request);
        ASSERT_EQ(answer.statusCode, 200);
        EXPECT_EQ(json::parse(answer.body), wholeFileAnswer(folder.path(), query));
    }

    // Where a line is not UTF-8, that line is left out, not the whole file (which the reader
    // can no longer look at whole).
    std::ofstream(folder.path() / "app.log", std::ios::binary)
        << "2026-12-14T11:00:00Z [INFO] [App] before\n2026-12-14T11:00:01Z [INFO] [App] bad \xff\xfe\n"
           "2026-12-14T11:00:02Z [INFO] [App] after\n";
    HTTPRequest request;
    request.query = {{"limit", "2"}};
    const auto items = json::parse(reader.handleRecentLogs(request).body)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["message"], "after");
    EXPECT_EQ(items[1]["message"], "before");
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
