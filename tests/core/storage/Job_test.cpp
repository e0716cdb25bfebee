/*
 * Pins down how a job record turns into JSON and back, and how its status and stage are
 * interpreted. Most cases start from one sample job, change a field or two, then compare the
 * encoded JSON, the decoded job or the exception type. The tables keep inputs beside expected
 * results, so a new rule is usually a new row. The last test runs a separate direct writer against
 * the library's own output, for accepted and refused texts alike, so a change to the JSON
 * conversion has to be matched there.
 */
#include "core/storage/Job.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/common/JsonRead.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/storage/JobProgress.hpp"

namespace corvane {
namespace {
using nlohmann::json;

// The parse result is dereferenced without a check, so only pass text that is a valid ISO 8601
// time.
TimePoint at(const char* iso) {
    return *parseISO8601(iso);
}

// Leaves progressPercent, completedAt, error, retryCount and warnings at their defaults, which the
// first test depends on. The times are whole seconds because the written form has no fractions,
// and a job with fractions would not read back equal.
Job sampleJob() {
    Job job;
    job.id = "abc234defg";
    job.meetingId = "abc234defg";
    job.status = "processing";
    job.stage = "transcribing_mic";
    job.source = "calendar";
    job.createdAt = at("2025-03-02T13:05:09Z");
    job.updatedAt = at("2025-03-02T13:35:00Z");
    return job;
}

TEST(Job, WritesAbsentOptionalsAsNoKeyAndReadsBackEqual) {
    const Job job = sampleJob();
    const json j = job;
    // Compared as parsed values, so key order and spacing do not matter, but an extra key such as
    // a null completedAt would fail. retryCount and warnings are expected even at their defaults,
    // 0 and an empty list.
    EXPECT_EQ(j, json::parse(R"({"id":"abc234defg","meetingId":"abc234defg","status":"processing",
        "stage":"transcribing_mic","source":"calendar","createdAt":"2025-03-02T13:05:09Z",
        "updatedAt":"2025-03-02T13:35:00Z","retryCount":0,"warnings":[]})"));
    EXPECT_EQ(j.get<Job>(), job);

    Job full = job;
    full.progressPercent = 40;
    full.completedAt = at("2025-03-02T14:00:00Z");
    full.retryCount = 2;
    // Filled by position: code, message, stage, retryable. Reordering the struct's fields would
    // change what this line means.
    full.error = Job::ErrorState{"transcription_failed", "stt exited with 1", "transcribing_mic", true};
    full.warnings = {"microphone_degraded: restarted once"};
    const json fullJson = full;
    EXPECT_EQ(fullJson["error"], json::parse(R"({"code":"transcription_failed","message":"stt exited with 1",
        "stage":"transcribing_mic","retryable":true})"));
    EXPECT_EQ(fullJson.get<Job>(), full);
}

TEST(Job, DropsFractionsOfASecondWhenWritten) {
    Job job = sampleJob();
    // 13:35:00.750 is written as 13:35:00Z. The fraction is lost for good, so the decoded job no
    // longer equals the original and only the one field is compared.
    job.updatedAt += std::chrono::milliseconds(750);
    const json j = job;
    EXPECT_EQ(j["updatedAt"], "2025-03-02T13:35:00Z");
    EXPECT_EQ(j.get<Job>().updatedAt, at("2025-03-02T13:35:00Z"));
}

TEST(Job, DecodingRules) {
    const json base = sampleJob();
    // Both helpers edit a copy of base, so one row cannot affect another. Passing nullptr stores a
    // JSON null, which is a different input from the missing key that the other helper produces.
    const auto with = [&](const char* key, json value) {
        json j = base;
        j[key] = std::move(value);
        return j;
    };
    const auto without = [&](const char* key) {
        json j = base;
        j.erase(key);
        return j;
    };
    const struct {
        const char* what;
        json input;
        bool decodes;
    } cases[] = {
        {"no retryCount and warnings",
         [&] {
             // Built by a lambda called on the spot, since the helper removes a single key and
             // this row needs two gone.
             json j = without("retryCount");
             j.erase("warnings");
             return j;
         }(),
         true},
        {"null optionals", with("completedAt", nullptr), true},
        {"unknown keys ignored", with("colour", "blue"), true},
        {"unknown status kept", with("status", "paused_by_user"), true},
        {"no stage", without("stage"), false},
        {"null id", with("id", nullptr), false},
        {"no createdAt", without("createdAt"), false},
        {"date not a date", with("updatedAt", "yesterday"), false},
        {"date as number", with("updatedAt", 1234), false},
        {"retryCount as text", with("retryCount", "1"), false},
        {"retryCount with fraction", with("retryCount", 1.5), false},
        {"warnings not strings", with("warnings", json::array({1})), false},
        {"error without stage", with("error", json::parse(R"({"code":"c","message":"m","retryable":false})")),
         true},
        {"error without retryable", with("error", json::parse(R"({"code":"c","message":"m"})")), false},
        {"error null retryable", with("error", json::parse(R"({"code":"c","message":"m","retryable":null})")),
         false},
    };
    for (const auto& c : cases) {
        // Only JsonDecodeError, or a type derived from it, satisfies a refusing row; another kind
        // of exception fails it.
        if (c.decodes)
            EXPECT_NO_THROW((void)c.input.get<Job>()) << c.what;
        else
            EXPECT_THROW((void)c.input.get<Job>(), JsonDecodeError) << c.what;
    }
    const Job defaults = without("retryCount").get<Job>();
    EXPECT_EQ(defaults.retryCount, 0);
    // The stage inside an error is optional and decodes to nullopt, whereas the "no stage" row
    // shows that the job's own stage is required.
    EXPECT_EQ(
        with("error", json::parse(R"({"code":"c","message":"m","retryable":false})")).get<Job>().error->stage,
        std::nullopt);
    EXPECT_EQ(with("status", "paused_by_user").get<Job>().status, "paused_by_user");
}

TEST(Job, IsTerminalOnlyForTheExactTerminalStatuses) {
    // The match is case-sensitive, so "Completed" with a capital does not end a job.
    const struct {
        const char* status;
        bool terminal;
    } cases[] = {
        {"completed", true},    {"partial_success", true}, {"failed", true},    {"cancelled", true},
        {"skipped", true},      {"recording", false},      {"recorded", false}, {"processing", false},
        {"summarizing", false}, {"Completed", false},      {"", false}};
    for (const auto& c : cases) {
        // The stage stays transcribing_mic throughout, so the status alone must decide the result.
        Job job = sampleJob();
        job.status = c.status;
        EXPECT_EQ(job.isTerminal(), c.terminal) << c.status;
    }
}

TEST(JobProgress, PercentFromStatusThenStage) {
    // The status is looked at first: failed gives 0 even at packaging, and completed, cancelled or
    // partial_success give 100 even at recording. The other statuses listed leave the answer to
    // the stage, so skipped, although terminal, still yields 60 from summarizing. Unknown stages
    // give 0, and so does Packaging with a capital.
    const struct {
        const char* stage;
        const char* status;
        int percent;
    } cases[] = {
        {"recording", "recording", 0},
        {"recorded", "recorded", 20},
        {"transcribing_system", "processing", 20},
        {"transcribing_mic", "processing", 40},
        {"merging_transcripts", "processing", 55},
        {"summarizing", "summarizing", 60},
        {"converting_audio", "processing", 85},
        {"packaging", "processing", 92},
        {"completed", "processing", 100},
        {"packaging", "failed", 0},
        {"recording", "completed", 100},
        {"recording", "cancelled", 100},
        {"summarizing", "partial_success", 100},
        {"mystery", "processing", 0},
        {"summarizing", "skipped", 60},
        {"Packaging", "processing", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobProgress::percent(c.stage, c.status), c.percent) << c.stage << "/" << c.status;
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The direct writer must give the bytes the JSON library gives for to_json's object, nested
// as in the jobs file or not, and refuse exactly the texts the library refuses.
TEST(Job, DirectWriterGivesTheJsonLibrarysBytes) {
    // The explicit length 12 keeps the zero byte and what follows it; built from the bare literal,
    // that string would stop after four characters.
    const std::vector<std::string> texts = {
        "", "plain", "quote \" and backslash \\ and slash /", "\b\f\n\r\t", std::string("nul \0 inside", 12),
        "\x01\x1f\x7f", "é ü ß", "\xe2\x82\xac \xef\xbf\xbf \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
        "\xed\x9f\xbf",
        // Not UTF-8: a stray byte, overlong forms, a surrogate, past U+10FFFF, cut short.
        "tool said \xff\xfe", "\x80", "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xed\xa0\x80",
        "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82",
        "end \xc3", "\xe2\x28\xa1", "\xf0\x9f\x98"};
    std::vector<Job> jobs;
    // Three jobs per text put it in different fields: first a warning, then the id, error message
    // and error stage, then the same without the error stage but with the text as a lone warning.
    // push_back copies, so the job can be changed again afterwards.
    for (const auto& text : texts) {
        Job job = sampleJob();
        job.warnings = {text, "second"};
        jobs.push_back(job);
        job = sampleJob();
        job.id = text;
        job.progressPercent = -3;
        job.retryCount = 2147483647;
        // Half a second before 1970 tells rounding down, which gives 23:59:59, from rounding
        // towards zero, which gives midnight. Both writers must make the same choice.
        job.completedAt = at("1969-12-31T23:59:59.5Z");
        job.error = Job::ErrorState{.code = "c", .message = text, .stage = text, .retryable = true};
        jobs.push_back(job);
        job.error->stage.reset();
        job.error->retryable = false;
        job.warnings = {text};
        jobs.push_back(job);
    }
    for (const auto& job : jobs) {
        for (const int depth : {0, 2}) {
            std::string expected;
            bool libraryWrites = true;
            try {
                // dump is strict by default and throws type_error for text that is not UTF-8,
                // which is the refusal the direct writer has to mirror.
                expected = json(job).dump(2);
            } catch (const json::type_error&) {
                libraryWrites = false;
            }
            std::string written;
            // A refusal is reported through the return value; what the output string holds in that
            // case is not checked.
            const bool wrote = appendJobJSON(written, job, depth);
            ASSERT_EQ(wrote, libraryWrites) << job.id << " / " << job.warnings.front();
            if (!wrote) continue;
            // The library indents a nested object's inner lines by its depth.
            std::string nested;
            // Line breaks within strings are escaped, so a raw newline here is always layout. At
            // depth 2 it gains four spaces, which moves a key from an indent of 2 to 6; the first
            // line stays as it is.
            for (const char c : expected) {
                nested += c;
                if (c == '\n') nested.append(static_cast<std::size_t>(2 * depth), ' ');
            }
            EXPECT_EQ(written, nested);
        }
    }
}

}  // namespace
}  // namespace corvane
