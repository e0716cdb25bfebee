// Start-up recovery over every status × stage × set of files a crash can leave, with and
// without job-id markers, beside a second meeting of the same minute: no case may leave a
// meeting's audio in no file. Bundles are made with the real zip and listed with the real
// unzip, as the pipeline lists them; the MP3s come from the real ffmpeg.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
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

void run(const std::vector<std::string>& arguments, const fs::path& folder) {
    ProcessRequest request;
    request.executable = arguments.front();
    request.arguments.assign(arguments.begin() + 1, arguments.end());
    request.workingDirectory = folder;
    ASSERT_TRUE(ProcessRunner().run(request, {}).succeeded()) << arguments.front();
}

class StartupRecoveryTable : public ::testing::Test {
  protected:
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

    void copyTemplate(const char* name, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(templates_->path() / name, to, fs::copy_options::overwrite_existing);
    }

    Job addJob(const std::string& id, std::string_view status, std::string_view stage, TimePoint created) {
        Job job;
        job.id = id;
        job.meetingId = id;
        job.status = std::string(status);
        job.stage = std::string(stage);
        job.source = "manual";
        job.createdAt = created;
        job.updatedAt = created;
        jobs_->upsert(job);
        return job;
    }

    // The folder as the storage service names it, with its marker when `marked`.
    fs::path makeFolder(const std::string& id, bool inProgress, bool marked) {
        const fs::path folder = storage_->meetingsDirectoryURL() / "2025-03-02" /
                                ("2025-03-02_10-00_" + id + (inProgress ? "_inprogress" : "_1m"));
        fs::create_directories(folder / "tmp");
        if (marked) std::ofstream(folder / ".corvane-job-id") << id;
        return folder;
    }

    void addTracks(const fs::path& folder) {
        copyTemplate("tone.wav", folder / "tmp" / "system.wav");
        copyTemplate("tone.wav", folder / "tmp" / "mic.wav");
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

    void runCase(std::string_view status, std::string_view stage, const FileSet& set, bool jobMarked,
                 bool otherMarked) {
        test::TempDir home("corvane-recovery-case");
        storage_ = std::make_shared<StorageService>(std::make_shared<test::SettingsStoreDouble>(),
                                                    std::make_shared<InMemorySecretStore>(), home.path());
        jobs_ = std::make_shared<test::RecordingJobRepository>();
        const TimePoint minute = *parseISO8601("2025-03-02T10:00:00Z");

        // The job under test, and a failed, retryable meeting of the same minute whose WAVs are
        // its only audio; its name sorts first among the minute's folders.
        addJob("job1", status, stage, minute + std::chrono::seconds(10));
        addJob("other", JobStatus::failed, JobStage::transcribingSystem, minute + std::chrono::seconds(40));
        const fs::path other = makeFolder("other", true, otherMarked);
        addTracks(other);

        std::optional<fs::path> folder;
        if (set.folder) {
            // A bundle without the tracks in tmp/ is what a run that got past the rename leaves.
            folder = makeFolder("job1", set.wavs || set.bundle == Bundle::none, jobMarked);
            if (set.wavs) addTracks(*folder);
            if (set.mp3s) {
                copyTemplate("tone.mp3", *folder / "system_audio.mp3");
                copyTemplate("tone.mp3", *folder / "microphone_audio.mp3");
            }
            for (const char* name : {"transcript.txt", "transcript_merged.json", "summary.md"})
                copyTemplate(name, *folder / name);
            if (set.bundle == Bundle::complete) copyTemplate("complete.zip", *folder / "bundle.zip");
            if (set.bundle == Bundle::withoutCopies) copyTemplate("partial.zip", *folder / "bundle.zip");
        }

        StartupRecoveryService::Callbacks callbacks;
        callbacks.resumeJob = [](const RecordingSession&, const std::string&) {};
        StartupRecoveryService(jobs_, storage_, std::make_shared<LoggingService>(home.path() / "logs"),
                               callbacks)
            .recoverJobs();

        EXPECT_TRUE(audioIsKept(other)) << "the other meeting lost its audio";
        if (folder) {
            EXPECT_TRUE(audioIsKept(*folder)) << "the job's meeting lost its audio";
        }
    }

    static test::TempDir* templates_;
    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<test::RecordingJobRepository> jobs_;
};

test::TempDir* StartupRecoveryTable::templates_ = nullptr;

TEST_F(StartupRecoveryTable, NoCaseLeavesAMeetingsAudioInNoFile) {
    for (const auto status : kStatuses)
        for (const auto stage : kStages)
            for (const FileSet& set : fileSets())
                for (const bool jobMarked : {true, false})
                    for (const bool otherMarked : {true, false}) {
                        SCOPED_TRACE(std::string(status) + " / " + std::string(stage) + " / " +
                                     describe(set) + (jobMarked ? " / job marked" : " / job unmarked") +
                                     (otherMarked ? " / other marked" : " / other unmarked"));
                        runCase(status, stage, set, jobMarked, otherMarked);
                        if (HasFatalFailure()) return;
                    }
}

}  // namespace
}  // namespace corvane
