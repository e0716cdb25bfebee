// The dashboard's meetings list over 1,000 and 10,000 meeting folders and 500 jobs, next to
// its I/O floor: listing the same two levels of folders and reading the same 100 summaries.
// What the list adds on top (matching folders to jobs, titles, statuses) must stay small.
// Then the dashboard's steady refresh: one loader kept, nothing changed on disk, next to the
// floor of what it must still look at (the meetings folder, the newest day folders and the two
// files of each meeting shown, one stat each).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "RatioReporter.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/MeetingTimestamp.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane;

constexpr int kJobs = 500;
constexpr std::size_t kRead = 100;

struct Library {
    fs::path root;
    std::vector<Job> jobs;

    explicit Library(int folders) {
        std::string pattern = (fs::temp_directory_path() / "corvane-meetings-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        const auto zone = currentTimeZone();
        const auto start = *parseISO8601("2020-01-01T09:00:00Z");
        std::string body =
            "---\ndate: 2020-01-01\nduration: 45\nspeakers: 3\nstatus: completed\n---\n\n# Weekly sync\n";
        for (int i = 0; i < 40; ++i) body += "- A point that was discussed at some length in the meeting.\n";
        for (int i = 0; i < folders; ++i) {
            // Four meetings a day, the newest ones with jobs whose ids their names carry.
            const auto when = start + std::chrono::hours(6 * i);
            const std::string stamp = MeetingTimestamp::format(when, zone);
            const std::string id = "job" + std::to_string(i);
            const fs::path folder = root / stamp.substr(0, 10) / (stamp + "_" + id + "_Weekly sync_45m");
            fs::create_directories(folder);
            if (i >= folders - static_cast<int>(kRead) - 20) {
                writeFileAtomically(folder / "summary.md", body);
                if (i % 3 == 0) writeFileAtomically(folder / ".corvane-title", "Weekly sync");
            }
            if (i >= folders - kJobs) {
                Job job = Job::newRecording(id, "manual", when);
                job.meetingId = stamp + "_" + id + "_inprogress";
                job.status = "completed";
                job.updatedAt = when + std::chrono::minutes(50);
                jobs.push_back(std::move(job));
            }
        }
        std::reverse(jobs.begin(), jobs.end());  // newest first, as the repository gives them
    }
    ~Library() { fs::remove_all(root); }
};

Library& library(int folders) {
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& slot = libraries[folders];
    if (!slot) slot = std::make_unique<Library>(folders);
    return *slot;
}

void BM_LoadRecentMeetings(benchmark::State& state) {
    const Library& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto rows = RecentMeetingsLoader::load(lib.root, lib.jobs);
        benchmark::DoNotOptimize(rows);
    }
}

// The least any list must do: both levels listed without following links, the names
// sorted, the newest hundred summaries read.
void BM_ListAndReadSummaries(benchmark::State& state) {
    const Library& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<fs::path> folders;
        for (const auto& day : fs::directory_iterator(lib.root)) {
            if (day.symlink_status().type() != fs::file_type::directory) continue;
            for (const auto& meeting : fs::directory_iterator(day.path()))
                if (meeting.symlink_status().type() == fs::file_type::directory)
                    folders.push_back(meeting.path());
        }
        std::sort(folders.begin(), folders.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
        folders.resize(std::min(folders.size(), kRead));
        for (const auto& folder : folders) {
            auto text = readFileIfExists(folder / "summary.md");
            benchmark::DoNotOptimize(text);
        }
    }
}

// A loader kept across refreshes, as the dashboard keeps it, once its reads have settled.
void BM_SteadyRefresh(benchmark::State& state) {
    const Library& lib = library(static_cast<int>(state.range(0)));
    RecentMeetingsLoader loader(lib.root);
    loader.refresh(lib.jobs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    loader.refresh(lib.jobs);
    for (auto _ : state) {
        auto rows = loader.refresh(lib.jobs);
        benchmark::DoNotOptimize(rows);
    }
}

// One stat of each thing a refresh of an unchanged library must look at: the meetings folder,
// the day folders down to the oldest of the meetings shown, and each shown meeting's summary and
// title file.
void BM_SteadyRefreshFloor(benchmark::State& state) {
    const Library& lib = library(static_cast<int>(state.range(0)));
    std::vector<std::string> paths{lib.root.string()};
    const auto rows = RecentMeetingsLoader::load(lib.root, lib.jobs);
    std::string lastDay;
    for (const auto& row : rows) {
        const std::string day = row.folderURL.parent_path().string();
        if (day != lastDay) paths.push_back(lastDay = day);
        paths.push_back((row.folderURL / "summary.md").string());
        paths.push_back((row.folderURL / ".corvane-title").string());
    }
    for (auto _ : state) {
        for (const auto& path : paths) {
            struct stat st {};
            benchmark::DoNotOptimize(::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW));
        }
    }
    state.counters["stats"] = double(paths.size());
}

BENCHMARK(BM_LoadRecentMeetings)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyRefresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyRefreshFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListAndReadSummaries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_LoadRecentMeetings/1000", "BM_ListAndReadSummaries/1000", 2.0,
          "meetings list, 1,000 folders / list and read summaries"},
         {"BM_LoadRecentMeetings/10000", "BM_ListAndReadSummaries/10000", 2.0,
          "meetings list, 10,000 folders / list and read summaries"},
         {"BM_SteadyRefresh/1000", "BM_SteadyRefreshFloor/1000", 2.0,
          "steady refresh, nothing changed, 1,000 folders / its stat floor"},
         {"BM_SteadyRefresh/10000", "BM_SteadyRefreshFloor/10000", 2.0,
          "steady refresh, nothing changed, 10,000 folders / its stat floor"},
         {"BM_SteadyRefresh/10000", "BM_SteadyRefresh/1000", 0,
          "steady refresh, 10,000 folders / 1,000 folders"}});
}
