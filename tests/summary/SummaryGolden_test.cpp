// Walks tests/summary/golden/<case>/: "input.json" holds what the writer is given and
// "summary.md" the file it must write, byte for byte. Dates in the input are ISO 8601 texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calendar/CalendarEvent.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "summary/SummarizationService.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;

// Both the case list and the test body build their paths from this directory, so a new
// subdirectory becomes a new case without a code change.
const fs::path kGoldenRoot = ::corvane::test::testDataDirectory() / "summary" / "golden";

// Directory iteration has no specified order, so the names are sorted to keep the test order the
// same on every machine. Plain files beside the case directories are skipped.
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kGoldenRoot))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Throws for an absent file, so a forgotten fixture or an unwritten summary fails the test by name
// and is not compared as empty text.
std::string readText(const fs::path& path) {
    auto content = readFileIfExists(path);
    if (!content) throw std::runtime_error("missing golden file " + path.string());
    return *content;
}

TimePoint instant(const json& text) {
    auto parsed = parseISO8601(text.get<std::string>());
    if (!parsed) throw std::runtime_error("bad date in golden input: " + text.dump());
    return *parsed;
}

// An absent key and an explicit null both give nullopt, while a value of the wrong type still
// throws from get(). The contains() test has to come first, because operator[] on a const json
// object requires the key to exist.
template <typename T>
std::optional<T> optionalMember(const json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return std::nullopt;
    return j[key].get<T>();
}

// Required members go through at(), which throws when a key is absent, so an incomplete fixture
// stops the case. A null "model" throws as well: value() uses its fallback only for an absent key,
// unlike optionalMember.
SummaryProviderMetadata providerFrom(const json& j) {
    SummaryProviderMetadata p;
    p.type = j.at("type").get<SummaryProvider>();
    p.title = j.at("title").get<std::string>();
    p.model = j.value("model", "");
    p.apiURL = optionalMember<std::string>(j, "apiURL");
    p.timeoutSec = j.at("timeoutSec").get<std::int64_t>();
    p.retryCount = optionalMember<std::int64_t>(j, "retryCount");
    p.commandPreset = optionalMember<std::string>(j, "commandPreset");
    p.commandLine = optionalMember<std::string>(j, "commandLine");
    p.ollamaContextLength = optionalMember<std::int64_t>(j, "ollamaContextLength");
    p.ollamaChunkThreshold = optionalMember<std::int64_t>(j, "ollamaChunkThreshold");
    p.ollamaChunkSize = optionalMember<std::int64_t>(j, "ollamaChunkSize");
    return p;
}

// The values are matched to the struct's fields by position. The last three share one type, so
// swapping two of them would compile and put, say, the segment count where the speaker count
// belongs.
SummaryAudioTrackMetadata trackFrom(const json& j) {
    return {j.at("status").get<std::string>(), j.at("durationSeconds").get<double>(),
            j.at("sizeBytes").get<std::int64_t>(), j.at("segments").get<std::int64_t>(),
            j.at("speakers").get<std::int64_t>()};
}

SummaryMetadata metadataFrom(const json& j) {
    SummaryMetadata m;
    const auto& t = j.at("transcription");
    m.transcription = {t.at("speakersMode").get<std::string>(), t.at("speakersCount").get<std::int64_t>(),
                       t.at("systemSpeakers").get<std::string>(),
                       t.at("microphoneSpeakers").get<std::int64_t>(), t.at("threshold").get<double>()};
    m.audio = {trackFrom(j.at("audio").at("system")), trackFrom(j.at("audio").at("microphone"))};
    if (j.contains("calendar")) {
        // The event's own form counts seconds from 2001; the fixtures write readable dates.
        json event = j["calendar"];
        // Only the copy is rewritten, and absent keys are skipped because operator[] on this
        // non-const object would insert a null for them. The conversion must come before the get()
        // below, which reads these dates as numbers.
        for (const char* key : {"startAt", "endAt", "recurrenceID"})
            if (event.contains(key)) event[key] = secondsSinceReferenceDate(instant(event[key]));
        m.calendar = event.get<CalendarEvent>();
    }
    m.warnings = j.value("warnings", std::vector<std::string>{});
    return m;
}

class SummaryGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(SummaryGolden, WriterProducesTheExpectedFile) {
    const fs::path dir = kGoldenRoot / GetParam();
    const json input = json::parse(readText(dir / "input.json"));
    const test::TempDir temp;
    // Nothing here creates this nested folder, so writeSummary has to create it and its parents.
    const fs::path folder = temp.path() / "meetings" / "2026-03-05" / "meeting_inprogress";

    // The registry is empty and no key is stored: everything that varies between cases reaches the
    // writer through the arguments below.
    const SummarizationService service(SummaryProviderRegistry({}), std::make_shared<InMemorySecretStore>());
    // "provider" and "metadata" are tested with contains() alone, so a null there reaches the
    // builder and throws, whereas a null in the optionalMember arguments counts as absent.
    service.writeSummary(
        input.at("summary").get<std::string>(), folder, instant(input.at("date")),
        input.at("durationMinutes").get<std::int64_t>(), input.at("speakers").get<std::int64_t>(),
        input.at("model").get<std::string>(),
        input.contains("provider") ? std::optional(providerFrom(input["provider"])) : std::nullopt,
        input.contains("metadata") ? std::optional(metadataFrom(input["metadata"])) : std::nullopt,
        optionalMember<std::string>(input, "preservedFrontmatter"),
        optionalMember<std::string>(input, "status"), optionalMember<std::string>(input, "summaryError"),
        input.at("includeFooter").get<bool>());

    EXPECT_EQ(readText(folder / "summary.md"), readText(dir / "summary.md"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The whole listing is compared, so one stray file fails the case. With a single expected name
    // the iteration order does not matter.
    EXPECT_EQ(names, std::vector<std::string>{"summary.md"}) << "no temporary file is left behind";
}

// The directory name becomes the test name, so a failure points at its fixture. GoogleTest accepts
// only letters, digits and underscores there: "no_footer" would do, "no-footer" would not.
INSTANTIATE_TEST_SUITE_P(Cases, SummaryGolden, ::testing::ValuesIn(caseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvane
