// The real stt tool on synthetic speech: flite's voices are recognised almost word for word
// by pocketsphinx, and sox turns them into the recorders' 48 kHz stereo float WAV.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/common/Regex.hpp"
#include "support/ChildProcess.hpp"
#include "support/Speech.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"
#include "transcription/CombinedTxtParser.hpp"
#include "transcription/SpeechModelLayout.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::runCommand;

const std::string kStt = ::corvane::test::binaryDirectory().string() + "/libexec/corvane/stt";

// Standard error joined to standard output, so the tool's messages can be checked.
test::CommandResult runStt(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", kStt};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv);
}

class SttTool : public ::testing::Test {
  protected:
    fs::path speech(const std::string& name, const std::string& text) {
        const fs::path wav = dir_.path() / (name + ".wav");
        test::speakAsRecorded(text, wav);
        return wav;
    }
    fs::path silence(const std::string& name, const std::string& seconds) {
        const fs::path wav = dir_.path() / (name + ".wav");
        EXPECT_EQ(runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32",
                              wav.string(), "trim", "0", seconds})
                      .exitStatus,
                  0);
        return wav;
    }
    fs::path output() const { return dir_.path() / "out"; }
    std::vector<std::string> standardArguments(const fs::path& wav) const {
        return {wav.string(), "--output=" + output().string(), "--speakers=-1", "--threshold=0.35"};
    }

    test::TempDir dir_;
};

TEST_F(SttTool, TranscribesSpeechIntoBlocksTheParserReads) {
    const auto wav =
        speech("system", "Good morning everyone. Let us review the budget for the next quarter.");
    fs::create_directories(output());
    const auto result = runStt(standardArguments(wav));
    ASSERT_EQ(result.exitStatus, 0) << result.output;

    const auto text = readFileIfExists(output() / "system_combined.txt");
    ASSERT_TRUE(text.has_value());
    const Regex header(R"(^\[\d{2,}:\d{2}\.\d{3} - \d{2,}:\d{2}\.\d{3}\] Speaker 1:$)", {.multiline = true});
    EXPECT_TRUE(header.search(*text)) << *text;

    const auto segments = CombinedTxtParser().parse(output() / "system_combined.txt", SourceTrack::system);
    ASSERT_FALSE(segments.empty()) << *text;
    std::string words;
    for (const auto& s : segments) {
        EXPECT_EQ(s.speaker, "Speaker 1");
        EXPECT_LT(s.startTime, s.endTime);
        words += " " + s.text;
    }
    int heard = 0;
    for (const char* word : {"morning", "everyone", "review", "budget", "quarter"}) {
        if (words.find(word) != std::string::npos) ++heard;
    }
    EXPECT_GE(heard, 2) << words;
    EXPECT_LT(segments.back().endTime, 10.0);
}

TEST_F(SttTool, SplitsAtPausesWithTimesOfTheWholeRecording) {
    const auto first = speech("first", "Good morning everyone.");
    const auto second = speech("second", "The budget review moves to Thursday.");
    const fs::path gap = silence("gap", "2");
    const fs::path wav = dir_.path() / "mic.wav";
    ASSERT_EQ(runCommand({"sox", first.string(), gap.string(), second.string(), wav.string()}).exitStatus, 0);
    const auto result =
        runStt({wav.string(), "--output", output().string(), "--speakers=1", "--threshold=0.50"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;

    const auto segments = CombinedTxtParser().parse(output() / "mic_combined.txt", SourceTrack::system);
    ASSERT_EQ(segments.size(), 2u) << *readFileIfExists(output() / "mic_combined.txt");
    EXPECT_LT(segments[0].endTime, segments[1].startTime);
    // The second sentence starts after the first one and the two-second gap.
    EXPECT_GT(segments[1].startTime, 3.0);
}

// Sentences far apart come as blocks in time order, with times of the whole recording.
TEST_F(SttTool, PiecesCutAtLongPausesKeepTheirOrderAndTimes) {
    const auto first = speech("first", "Good morning everyone.");
    const auto second = speech("second", "The budget review moves to Thursday.");
    const auto third = speech("third", "Please send me the numbers from finance.");
    const fs::path gap = silence("gap", "22");
    const fs::path wav = dir_.path() / "long.wav";
    ASSERT_EQ(runCommand({"sox", first.string(), gap.string(), second.string(), gap.string(), third.string(),
                          wav.string()})
                  .exitStatus,
              0);
    const auto result =
        runStt({wav.string(), "--output", output().string(), "--speakers=1", "--threshold=0.50"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;

    const auto text = *readFileIfExists(output() / "long_combined.txt");
    const auto segments = CombinedTxtParser().parse(output() / "long_combined.txt", SourceTrack::system);
    ASSERT_EQ(segments.size(), 3u) << text;
    const double firstLength = 1.5, secondLength = 2.5;  // about, as flite speaks them
    EXPECT_LT(segments[0].startTime, 1.0) << text;
    EXPECT_NEAR(segments[1].startTime, firstLength + 22, 1.5) << text;
    EXPECT_NEAR(segments[2].startTime, firstLength + secondLength + 44, 2.0) << text;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        EXPECT_LT(segments[i].endTime, segments[i + 1].startTime);
    EXPECT_NE(segments[1].text.find("budget"), std::string::npos) << text;
    EXPECT_NE(segments[2].text.find("finance"), std::string::npos) << text;
}

// The cores this test may use, for pinning stt to one of them.
std::vector<int> usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
    return cores;
}

// A recording long enough to be split among recognisers gives, word for word and time for
// time, what one recogniser gives: a part that starts later hears the channel as one that
// followed the whole recording, and the utterance running at a split is neither lost nor
// doubled.
TEST_F(SttTool, RecognisersSideBySideGiveTheTranscriptOfOne) {
    const auto cores = usableCores();
    if (cores.size() < 2) GTEST_SKIP() << "needs two cores";
    const std::vector<std::string> sentences = {
        "Good morning everyone, let us review the budget for the next quarter.",
        "The marketing team needs two more weeks to finish the campaign.",
        "We should move the release to Thursday and tell the customers today.",
        "I think the new hiring plan is reasonable, but we must watch the costs.",
        "The server migration went well, although the database was slow on Monday.",
    };
    std::vector<std::string> sox = {"sox"};
    const fs::path gap = silence("gap", "0.7");
    // A round lasts about 23 s and the tool gives each recogniser at least 30 s: three rounds
    // split among two recognisers, four among the most it starts (three). No more, as the
    // recording is decoded twice.
    const int rounds = cores.size() >= 3 ? 4 : 3;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            const std::string name = "s" + std::to_string(i);
            const fs::path wav = dir_.path() / (name + ".wav");
            if (round == 0) speech(name, sentences[i]);
            sox.push_back(wav.string());
            sox.push_back(gap.string());
        }
    }
    const fs::path wav = dir_.path() / "meeting.wav";
    sox.push_back(wav.string());
    ASSERT_EQ(runCommand(sox).exitStatus, 0);

    const auto transcript = [&](std::vector<std::string> pin) {
        const fs::path out = dir_.path() / ("out" + std::to_string(pin.size()));
        pin.insert(pin.end(), {kStt, wav.string(), "--output=" + out.string()});
        const auto result = runCommand(pin);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        return readFileIfExists(out / "meeting_combined.txt").value_or("");
    };
    const std::string one = transcript({"taskset", "-c", std::to_string(cores.front())});
    const std::string several = transcript({});
    EXPECT_NE(one.find("budget"), std::string::npos) << one;
    EXPECT_EQ(several, one);
}

// The process and every descendant of it.
std::vector<pid_t> processTree(pid_t root) {
    std::vector<pid_t> tree, todo = {root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        tree.push_back(pid);
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child = 0; children >> child;) todo.push_back(child);
        }
    }
    return tree;
}

// What the processes hold in memory, in KiB: pages they share count once in all.
long proportionalMemory(const std::vector<pid_t>& pids) {
    long total = 0;
    for (const pid_t pid : pids) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.starts_with("Pss:")) {
                total += std::stol(line.substr(4));
                break;
            }
        }
    }
    return total;
}

// Peak memory of one run of stt on `cores` and the recognisers it starts, in KiB, sampled as
// it runs.
long peakMemoryOfStt(const std::vector<int>& cores, const std::vector<std::string>& arguments) {
    std::string list;
    for (const int core : cores) list += (list.empty() ? "" : ",") + std::to_string(core);
    std::vector<std::string> argv = {"taskset", "-c", list, kStt};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "taskset", nullptr, nullptr, raw.data(), environ) != 0) return -1;
    long peak = 0;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        peak = std::max(peak, proportionalMemory(processTree(pid)));
        // Reading the memory maps costs the kernel milliseconds; the peak lasts seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return peak;
}

// The recognisers share one copy of the models (about 100 MB): a second recogniser costs its
// search, a quarter of that, where a second copy would double the memory.
TEST_F(SttTool, ALongRecordingKeepsMemoryNearOneRecogniser) {
    const auto cores = usableCores();
    if (cores.size() < 2) GTEST_SKIP() << "needs two cores";
    const auto sentence = speech("sentence", "Please send me the numbers from finance.");
    const fs::path gap = silence("gap", "21");
    const fs::path wav = dir_.path() / "long.wav";
    std::vector<std::string> sox = {"sox"};
    for (int i = 0; i < 8; ++i) {
        sox.push_back(sentence.string());
        sox.push_back(gap.string());
    }
    sox.push_back(wav.string());
    ASSERT_EQ(runCommand(sox).exitStatus, 0);

    const std::vector<int> two = {cores[0], cores[1]};
    const long one = peakMemoryOfStt(two, standardArguments(sentence));
    const long both = peakMemoryOfStt(two, standardArguments(wav));
    ASSERT_GT(one, 0);
    ASSERT_GT(both, 0);
    EXPECT_LT(static_cast<double>(both), 1.5 * static_cast<double>(one))
        << one << " KiB, then " << both << " KiB";
}

TEST_F(SttTool, SilenceGivesAnEmptyFileAndSuccess) {
    const auto wav = silence("quiet", "1");
    const auto result = runStt(standardArguments(wav));
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(readFileIfExists(output() / "quiet_combined.txt"), std::optional<std::string>(""));
    // What it writes is the meeting's, private like every other file of it.
    EXPECT_EQ(fs::status(output() / "quiet_combined.txt").permissions(), kPrivateFilePerms);
    EXPECT_EQ(fs::status(output()).permissions(), kPrivateDirectoryPerms);
}

TEST_F(SttTool, UnreadableInputFailsWithAClearMessage) {
    writeFileAtomically(dir_.path() / "broken.wav", "this is not audio");
    for (const fs::path& wav : {dir_.path() / "broken.wav", dir_.path() / "missing.wav"}) {
        const auto result = runStt(standardArguments(wav));
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_NE(result.output.find("cannot read audio file '" + wav.string() + "'"), std::string::npos)
            << result.output;
        EXPECT_FALSE(fs::exists(output() / (wav.stem().string() + "_combined.txt")));
    }
}

// A file without a single frame is refused for what it is before the models are set up (which
// takes seconds): here they cannot be, as a file stands where their folder belongs.
TEST_F(SttTool, AnEmptyWavIsRefusedBeforeTheModels) {
    const fs::path wav = dir_.path() / "empty.wav";
    ASSERT_EQ(runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32",
                          wav.string(), "trim", "0", "0"})
                  .exitStatus,
              0);
    const fs::path data = dir_.path() / "data";
    fs::create_directories(data / "corvane");
    writeFileAtomically(data / "corvane" / "stt-models", "not a folder");
    std::vector<std::string> argv = {"/usr/bin/env", "XDG_DATA_HOME=" + data.string(), "/bin/sh",
                                     "-c",           "exec \"$0\" \"$@\" 2>&1",        kStt};
    for (const auto& argument : standardArguments(wav)) argv.push_back(argument);
    const auto result = runCommand(argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("audio file '" + wav.string() + "' holds no audio"), std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(output() / "empty_combined.txt"));
}

TEST_F(SttTool, RatesBelowFourKilohertzAreRefusedWithTheRate) {
    const struct {
        const char* rate;
        bool accepted;
    } cases[] = {{"1", false}, {"3999", false}, {"4000", true}};
    for (const auto& c : cases) {
        const fs::path wav = dir_.path() / (std::string("rate") + c.rate + ".wav");
        // A short file of silence that declares the rate (sox itself refuses to write 1 Hz).
        const fs::path source = silence("source", "0.25");
        ASSERT_EQ(runCommand({"sox", source.string(), "-r", "4000", "-c", "1", wav.string()}).exitStatus, 0);
        std::string bytes = *readFileIfExists(wav);
        const std::uint32_t rate = static_cast<std::uint32_t>(std::stoul(c.rate));
        for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
        writeFileAtomically(wav, bytes);
        const auto result = runStt(standardArguments(wav));
        if (c.accepted) {
            EXPECT_EQ(result.exitStatus, 0) << result.output;
            continue;
        }
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_NE(result.output.find("has a sample rate of " + std::string(c.rate) +
                                     " Hz; the least accepted is 4000 Hz"),
                  std::string::npos)
            << result.output;
    }
}

TEST_F(SttTool, WrongCommandLinesAreRefused) {
    const auto wav = silence("quiet", "1");
    const std::vector<std::vector<std::string>> cases = {
        {wav.string()},
        {"--output=" + output().string()},
        {wav.string(), "--output=" + output().string(), "--speakers=two"},
        {wav.string(), "--output=" + output().string(), "--threshold=1.5"},
        {wav.string(), "--output=" + output().string(), "--verbose"},
        {wav.string(), wav.string(), "--output=" + output().string()},
    };
    for (const auto& arguments : cases) {
        const auto result = runStt(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments.back();
        EXPECT_NE(result.output.find("usage: stt"), std::string::npos);
    }
}

TEST_F(SttTool, WarmUpLinksEveryRequiredModelFileFromThePackage) {
    const fs::path models = SpeechModelLayout::modelsDirectory();
    fs::remove_all(models);
    const auto wav = silence("warmup", "1");
    fs::create_directories(output());
    const auto result = runStt({wav.string(), "--output", output().string(), "--transcribe-only"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    for (const auto relative : SpeechModelLayout::requiredRelativePaths) {
        const fs::path file = models / relative;
        EXPECT_TRUE(fs::is_symlink(file)) << file;
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
}

}  // namespace
}  // namespace corvane
