// A three-hour two-track meeting of 50,000 segments: parsing both tool outputs, merging and
// writing both transcript files, next to its I/O floor (reading the inputs and writing the same
// output bytes atomically) and to a cached read of the inputs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "RatioReporter.hpp"
#include "core/common/AtomicFile.hpp"
#include "transcription/CombinedTxtParser.hpp"
#include "transcription/TranscriptMergeService.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane;

// Two synthetic track files are written once into a temporary folder, and the benchmarks measure
// the transcript work on them whole and in parts. fixture() holds those files and parsed() holds
// their segments, each built on first use and then shared, so the order in which benchmarks run
// does not change their input. BM_ParseMergeWrite covers the full path from files to files, while
// the others isolate reading, parsing, copying, merging, encoding or writing. main then sets
// chosen timings against a baseline from the same run.
constexpr int kSegmentsPerTrack = 25'000;
constexpr double kMeetingSeconds = 3 * 3600.0;

// Minutes are not wrapped into hours, so 3725.5 seconds gives "62:05.500" and the last stamps of
// the meeting come near 180 minutes. The cast cuts off fractions of a millisecond instead of
// rounding.
std::string stamp(double seconds) {
    const long ms = static_cast<long>(seconds * 1000);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld.%03ld", ms / 60'000, (ms / 1000) % 60, ms % 1000);
    return buffer;
}

// Alternates block headers with one-line segments, some blocks running over two lines.
std::string makeTrack(double offset) {
    // The text is fixed by the index alone, so each run parses the same bytes and timings stay
    // comparable.
    static const char* words[] = {"so", "the",  "budget",  "review", "moves",   "to",     "Thursday", "and",
                                  "we", "need", "numbers", "from",   "finance", "before", "that",     "okay"};
    std::string out;
    // 10,800 seconds over 25,000 segments puts a new segment every 0.432 seconds.
    const double step = kMeetingSeconds / kSegmentsPerTrack;
    for (int i = 0; i < kSegmentsPerTrack; ++i) {
        const double start = offset + i * step;
        std::string text;
        // Segments run from 8 to 14 words. Stepping by 3 through 16 words repeats none of them
        // within a segment: segment 0 begins "so review Thursday need".
        for (int w = 0; w < 8 + i % 7; ++w) {
            if (w) text += ' ';
            text += words[(i * 7 + w * 3) % 16];
        }
        const std::string speaker = "Speaker " + std::to_string(1 + i % 3);
        // Even segments take the block form with a start and an end, the end at 80% of the step so
        // that a gap is left before the next segment.
        if (i % 2 == 0) {
            out +=
                "[" + stamp(start) + " - " + stamp(start + step * 0.8) + "] " + speaker + ":\n" + text + "\n";
            // Multiples of 6 are every third block, and as they are also multiples of 3 these
            // two-line blocks all belong to Speaker 1.
            if (i % 6 == 0) out += "and a second line of the same block\n";
        } else {
            // The one-line form has no end and loses its milliseconds. Segment 9 starts at 3.888
            // seconds but is stamped 00:03, earlier than the 3.456 of segment 8, so stamps within
            // a track do not rise steadily.
            out += "[" + stamp(start).substr(0, stamp(start).find('.')) + "] " + speaker + ": " + text + "\n";
        }
    }
    return out;
}

// Owns the temporary folder: the inputs and everything the benchmarks write lie below it, so
// removing it in the destructor cleans up after the run.
struct Fixture {
    fs::path dir;
    fs::path system;
    fs::path mic;
    Fixture() {
        // mkdtemp replaces the six X characters in place, which is why the path is held in a
        // writable string and read back afterwards.
        std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        system = dir / "system_combined.txt";
        mic = dir / "mic_combined.txt";
        writeFileAtomically(system, makeTrack(0.0));
        // The 0.2 second offset is less than one step, so the starts of the two tracks alternate
        // and merging has to interleave them.
        writeFileAtomically(mic, makeTrack(0.2));
    }
    ~Fixture() { fs::remove_all(dir); }
};

// A function-local static is built at the first call and destroyed at normal exit, which is when
// the folder goes.
Fixture& fixture() {
    static Fixture f;
    return f;
}

std::int64_t inputBytes() {
    return static_cast<std::int64_t>(fs::file_size(fixture().system) + fs::file_size(fixture().mic));
}

// The baseline of three ratios in main. DoNotOptimize keeps the compiler from dropping reads whose
// results nobody uses.
void BM_ReadInputBytes(benchmark::State& state) {
    for (auto _ : state) {
        auto a = readFileIfExists(fixture().system);
        auto b = readFileIfExists(fixture().mic);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    // The library expects the total over the whole run, hence the size of one pass times the
    // iterations.
    state.SetBytesProcessed(state.iterations() * inputBytes());
}

// Drops the files' pages from the page cache, so the next read comes from the disk.
void evictFromPageCache(const fs::path& path) {
    // POSIX_FADV_DONTNEED leaves dirty pages in the cache, so the file is synced before the advice
    // is given. A length of 0 there means up to the end of the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_ReadInputBytesFromDisk(benchmark::State& state) {
    for (auto _ : state) {
        // Each timed read fills the cache again, so eviction is repeated in every iteration, with
        // the clock stopped to keep its cost out.
        state.PauseTiming();
        evictFromPageCache(fixture().system);
        evictFromPageCache(fixture().mic);
        state.ResumeTiming();
        auto a = readFileIfExists(fixture().system);
        auto b = readFileIfExists(fixture().mic);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(state.iterations() * inputBytes());
}

// The least the step can cost: its input read and its output written the same way.
void BM_IOFloor(benchmark::State& state) {
    // Parsing, merging and encoding happen once ahead of the loop, which leaves only file reads
    // and writes in the measured time.
    const CombinedTxtParser parser;
    TranscriptMergeService service;
    const auto merged = service.merge(parser.parse(fixture().system, SourceTrack::system),
                                      parser.parse(fixture().mic, SourceTrack::mic));
    const std::string json = TranscriptMergeService::makeMergedJSON(merged);
    const std::string text = TranscriptMergeService::makePlainText(merged);
    // A folder apart from the "meeting" one, so the floor's output and the service's do not
    // replace each other.
    const fs::path out = fixture().dir / "floor";
    fs::create_directories(out);
    for (auto _ : state) {
        auto a = readFileIfExists(fixture().system);
        auto b = readFileIfExists(fixture().mic);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        writeFileAtomically(out / TranscriptMergeService::mergedJSONFileName, json);
        writeFileAtomically(out / TranscriptMergeService::plainTextFileName, text);
    }
}

// The parser is given paths, so reading the files is part of this time, as it is in the baseline
// it is compared with.
void BM_Parse(benchmark::State& state) {
    const CombinedTxtParser parser;
    for (auto _ : state) {
        auto system = parser.parse(fixture().system, SourceTrack::system);
        auto mic = parser.parse(fixture().mic, SourceTrack::mic);
        benchmark::DoNotOptimize(system);
        benchmark::DoNotOptimize(mic);
    }
    state.SetBytesProcessed(state.iterations() * inputBytes());
}

// The second half of BM_ParseMergeWrite: the segments are parsed before the loop, so only the
// service's work is timed.
void BM_MergeAndWrite(benchmark::State& state) {
    const CombinedTxtParser parser;
    const auto system = parser.parse(fixture().system, SourceTrack::system);
    const auto mic = parser.parse(fixture().mic, SourceTrack::mic);
    TranscriptMergeService service;
    for (auto _ : state) {
        auto merged = service.write(system, mic, fixture().dir / "meeting");
        benchmark::DoNotOptimize(merged);
    }
}

void BM_ParseMergeWrite(benchmark::State& state) {
    const CombinedTxtParser parser;
    TranscriptMergeService service;
    for (auto _ : state) {
        const auto system = parser.parse(fixture().system, SourceTrack::system);
        const auto mic = parser.parse(fixture().mic, SourceTrack::mic);
        auto merged = service.write(system, mic, fixture().dir / "meeting");
        benchmark::DoNotOptimize(merged);
    }
    state.SetBytesProcessed(state.iterations() * inputBytes());
    // A plain counter set from the constant, 50,000, and not counted from what the parser
    // returned.
    state.counters["segments"] = 2 * kSegmentsPerTrack;
}

struct Parsed {
    std::vector<TranscriptSegment> system;
    std::vector<TranscriptSegment> mic;
    std::vector<TranscriptSegment> merged;
};

// Lets the in-memory benchmarks share one parse and one merge, so that they time neither the files
// nor the parser.
const Parsed& parsed() {
    static const Parsed p = [] {
        const CombinedTxtParser parser;
        Parsed result{parser.parse(fixture().system, SourceTrack::system),
                      parser.parse(fixture().mic, SourceTrack::mic),
                      {}};
        TranscriptMergeService service;
        result.merged = service.merge(result.system, result.mic);
        return result;
    }();
    return p;
}

// What any parser returning these segments pays at least: one allocation per text, written
// into a list and freed again.
void BM_CopySegments(benchmark::State& state) {
    for (auto _ : state) {
        // Plain auto makes a real copy of the vector and its strings; a reference here would leave
        // nothing to measure.
        auto system = parsed().system;
        auto mic = parsed().mic;
        benchmark::DoNotOptimize(system);
        benchmark::DoNotOptimize(mic);
    }
}

// Merging and building both files in memory, without the file system.
void BM_EncodeOnly(benchmark::State& state) {
    // Does the work of BM_MergeOnly, BM_JSONOnly and BM_PlainTextOnly in one iteration, so those
    // three show where its time goes.
    TranscriptMergeService service;
    for (auto _ : state) {
        auto merged = service.merge(parsed().system, parsed().mic);
        auto json = TranscriptMergeService::makeMergedJSON(merged);
        auto text = TranscriptMergeService::makePlainText(merged);
        benchmark::DoNotOptimize(json);
        benchmark::DoNotOptimize(text);
    }
}

void BM_MergeOnly(benchmark::State& state) {
    TranscriptMergeService service;
    for (auto _ : state) {
        auto merged = service.merge(parsed().system, parsed().mic);
        benchmark::DoNotOptimize(merged);
    }
}

// Starts from the segments merged in advance, which keeps the merge out of the encoding time.
void BM_JSONOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto json = TranscriptMergeService::makeMergedJSON(parsed().merged);
        benchmark::DoNotOptimize(json);
    }
}

void BM_PlainTextOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto text = TranscriptMergeService::makePlainText(parsed().merged);
        benchmark::DoNotOptimize(text);
    }
}

// The function names become the benchmark names that main looks up as strings, so a rename has to
// be made in both places.
BENCHMARK(BM_ReadInputBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInputBytesFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IOFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMergeWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Each row names the measured benchmark first and its baseline second. Changing what
    // BM_ReadInputBytes does shifts three of these ratios at once.
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_ParseMergeWrite", "BM_IOFloor", 2.0, "parse, merge and write / I/O floor of the same bytes"},
         {"BM_Parse", "BM_ReadInputBytes", 10.0, "parse both tracks / cached read of the inputs"},
         {"BM_CopySegments", "BM_ReadInputBytes", 0, "copy the parsed segments / cached read of the inputs"},
         {"BM_EncodeOnly", "BM_ReadInputBytes", 0,
          "merge and encode both files / cached read of the inputs"}});
}
