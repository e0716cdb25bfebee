// Start-up recovery over every status × stage × set of files a crash can leave, with and
// without job-id markers, beside a second meeting of the same minute: no case may leave a
// meeting's audio in no file. Bundles are made with the real zip and listed with the real
// unzip, as the pipeline lists them; the MP3s come from the real ffmpeg.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/TimeFormat.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/storage/Job.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "pipeline/BundlePackagingService.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "recording/WavFixture.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

constexpr std::string_view kStatuses[] = {
    JobStatus::recording,   JobStatus::recorded,  JobStatus::processing,
    JobStatus::summarizing, JobStatus::completed, JobStatus::partialSuccess,
    JobStatus::failed,      JobStatus::cancelled, JobStatus::skipped};
constexpr std::string_view kStages[] = {
    JobStage::recording,       JobStage::recorded,           JobStage::transcribingSystem,
    JobStage::transcribingMic, JobStage::mergingTranscripts, JobStage::summarizing,
    JobStage::convertingAudio, JobStage::packaging,          JobStage::completed,
    JobStage::partialSuccess,  JobStage::cancelled};

enum class Bundle { none, complete, withoutCopies };

// What a crash left in the job's meeting folder, beside its transcripts and summary.
struct FileSet {
    bool folder = true;
    bool wavs = false;
    bool mp3s = false;
    Bundle bundle = Bundle::none;
};

std::vector<FileSet> fileSets() {
    std::vector<FileSet> sets{{.folder = false}};
    for (const bool wavs : {false, true})
        for (const bool mp3s : {false, true})
            for (const Bundle bundle : {Bundle::none, Bundle::complete, Bundle::withoutCopies}) {
                // Audio already in no file is not recovery's doing.
                if (!wavs && !mp3s && bundle != Bundle::complete) continue;
                sets.push_back({true, wavs, mp3s, bundle});
            }
    return sets;
}

std::string describe(const FileSet& set) {
    if (!set.folder) return "no folder";
    std::string text = set.wavs ? "wavs" : "no wavs";
    text += set.mp3s ? ", mp3s" : ", no mp3s";
    text += set.bundle == Bundle::none       ? ", no bundle"
            : set.bundle == Bundle::complete ? ", complete bundle"
                                             : ", bundle without the copies";
    return text;
}

// One row of the table: the job's status and stage, what its folder holds, and which of the
// two meetings' folders carry their job-id markers.
struct Case {
    std::string_view status;
    std::string_view stage;
    FileSet set;
    bool jobMarked = false;
    bool otherMarked = false;
};

std::vector<Case> casesOf(std::string_view status) {
    std::vector<Case> cases;
    for (const auto stage : kStages)
        for (const FileSet& set : fileSets())
            for (const bool jobMarked : {true, false})
                for (const bool otherMarked : {true, false})
                    cases.push_back({status, stage, set, jobMarked, otherMarked});
    return cases;
}

std::string describe(const Case& c) {
    return std::string(c.status) + " / " + std::string(c.stage) + " / " + describe(c.set) +
           (c.jobMarked ? " / job marked" : " / job unmarked") +
           (c.otherMarked ? " / other marked" : " / other unmarked");
}

// The cores this process may run on.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

void run(const std::vector<std::string>& arguments, const fs::path& folder) {
    ProcessRequest request;
    request.executable = arguments.front();
    request.arguments.assign(arguments.begin() + 1, arguments.end());
    request.workingDirectory = folder;
    ASSERT_TRUE(ProcessRunner().run(request, {}).succeeded()) << arguments.front();
}

class StartupRecoveryTable : public ::testing::TestWithParam<std::string_view> {
  protected:
    // One tone, one MP3 pair and the two bundles, made once; every case links to them.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        templates_ = new test::TempDir("corvane-recovery-table");
        const fs::path folder = templates_->path();
        test::writeTone(folder / "tone.wav", 0.5);
        run({"ffmpeg", "-loglevel", "error", "-i", "tone.wav", "-codec:a", "libmp3lame", "tone.mp3"}, folder);
        for (const char* name : {"transcript.txt", "transcript_merged.json", "summary.md"})
            std::ofstream(folder / name) << "text";
        fs::copy_file(folder / "tone.mp3", folder / "system_audio.mp3");
        fs::copy_file(folder / "tone.mp3", folder / "microphone_audio.mp3");
        run({"zip", "-q", "complete.zip", "system_audio.mp3", "microphone_audio.mp3", "transcript.txt",
             "transcript_merged.json", "summary.md"},
            folder);
        run({"zip", "-q", "partial.zip", "transcript.txt", "transcript_merged.json", "summary.md"}, folder);
    }
    static void TearDownTestSuite() {
        delete templates_;
        templates_ = nullptr;
    }

    // Recovery only removes files, never writes into them, so a hard link serves as a copy.
    static void linkTemplate(const char* name, const fs::path& to) {
        fs::create_directories(to.parent_path());
        std::error_code ec;
        fs::create_hard_link(templates_->path() / name, to, ec);
        if (ec) fs::copy_file(templates_->path() / name, to, fs::copy_options::overwrite_existing);
    }

    static void addJob(test::RecordingJobRepository& jobs, const std::string& id, std::string_view status,
                       std::string_view stage, TimePoint created) {
        Job job;
        job.id = id;
        job.meetingId = id;
        job.status = std::string(status);
        job.stage = std::string(stage);
        job.source = "manual";
        job.createdAt = created;
        job.updatedAt = created;
        jobs.upsert(job);
    }

    // The folder as the storage service names it, with its marker when `marked`.
    static fs::path makeFolder(const StorageService& storage, const std::string& id, bool inProgress,
                               bool marked) {
        const fs::path folder = storage.meetingsDirectoryURL() / "2025-03-02" /
                                ("2025-03-02_10-00_" + id + (inProgress ? "_inprogress" : "_1m"));
        fs::create_directories(folder / "tmp");
        if (marked) std::ofstream(folder / ".corvane-job-id") << id;
        return folder;
    }

    static void addTracks(const fs::path& folder) {
        linkTemplate("tone.wav", folder / "tmp" / "system.wav");
        linkTemplate("tone.wav", folder / "tmp" / "mic.wav");
    }

    // Both tracks as WAVs in tmp/, or both MP3 copies, or a bundle that holds both copies.
    static bool audioIsKept(const fs::path& folder) {
        const auto exists = [](const fs::path& path) {
            std::error_code ec;
            return fs::exists(path, ec);
        };
        if (exists(folder / "tmp" / "system.wav") && exists(folder / "tmp" / "mic.wav")) return true;
        if (exists(folder / "system_audio.mp3") && exists(folder / "microphone_audio.mp3")) return true;
        if (!exists(folder / "bundle.zip")) return false;
        const auto members = BundlePackagingService().bundleMembers(folder / "bundle.zip");
        const auto holds = [&](std::string_view name) {
            return std::find(members.begin(), members.end(), name) != members.end();
        };
        return holds("system_audio.mp3") && holds("microphone_audio.mp3");
    }

    // Each case has a home of its own, so cases can run side by side.
    static void runCase(const Case& c) {
        test::TempDir home("corvane-recovery-case");
        const auto storage =
            std::make_shared<StorageService>(std::make_shared<test::SettingsStoreDouble>(),
                                             std::make_shared<InMemorySecretStore>(), home.path());
        const auto jobs = std::make_shared<test::RecordingJobRepository>();
        const TimePoint minute = *parseISO8601("2025-03-02T10:00:00Z");

        // The job under test, and a failed, retryable meeting of the same minute whose WAVs are
        // its only audio; its name sorts first among the minute's folders.
        addJob(*jobs, "job1", c.status, c.stage, minute + std::chrono::seconds(10));
        addJob(*jobs, "other", JobStatus::failed, JobStage::transcribingSystem,
               minute + std::chrono::seconds(40));
        const fs::path other = makeFolder(*storage, "other", true, c.otherMarked);
        addTracks(other);

        const FileSet& set = c.set;
        std::optional<fs::path> folder;
        if (set.folder) {
            // A bundle without the tracks in tmp/ is what a run that got past the rename leaves.
            folder = makeFolder(*storage, "job1", set.wavs || set.bundle == Bundle::none, c.jobMarked);
            if (set.wavs) addTracks(*folder);
            if (set.mp3s) {
                linkTemplate("tone.mp3", *folder / "system_audio.mp3");
                linkTemplate("tone.mp3", *folder / "microphone_audio.mp3");
            }
            for (const char* name : {"transcript.txt", "transcript_merged.json", "summary.md"})
                linkTemplate(name, *folder / name);
            if (set.bundle == Bundle::complete) linkTemplate("complete.zip", *folder / "bundle.zip");
            if (set.bundle == Bundle::withoutCopies) linkTemplate("partial.zip", *folder / "bundle.zip");
        }

        StartupRecoveryService::Callbacks callbacks;
        callbacks.resumeJob = [](const RecordingSession&, const std::string&) {};
        StartupRecoveryService(jobs, storage, std::make_shared<LoggingService>(home.path() / "logs"),
                               callbacks)
            .recoverJobs();

        EXPECT_TRUE(audioIsKept(other)) << "the other meeting lost its audio";
        if (folder) {
            EXPECT_TRUE(audioIsKept(*folder)) << "the job's meeting lost its audio";
        }
    }

    static test::TempDir* templates_;
};

test::TempDir* StartupRecoveryTable::templates_ = nullptr;

// One test per status of the job (tests/CMakeLists.txt spreads them over ctest tests). Most of
// a case is spent waiting for unzip, so the cases run on more workers than there are cores; each
// takes the next case until none is left or one has failed fatally.
TEST_P(StartupRecoveryTable, NoCaseLeavesAMeetingsAudioInNoFile) {
    const std::vector<Case> cases = casesOf(GetParam());
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stop = false;
    const auto work = [&] {
        for (std::size_t i = next++; i < cases.size() && !stop; i = next++) {
            SCOPED_TRACE(describe(cases[i]));
            try {
                runCase(cases[i]);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "threw: " << error.what();
                stop = true;
            }
            if (HasFatalFailure()) stop = true;
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < std::max(8u, 4 * usableCores()); ++i) workers.emplace_back(work);
    workers.clear();
}

INSTANTIATE_TEST_SUITE_P(EveryStatus, StartupRecoveryTable, ::testing::ValuesIn(kStatuses));

}  // namespace
}  // namespace corvane
