// The dashboard's refresh over a full home: 500 jobs, 1,000 meeting folders over 40 days and
// two 5 MB logs, next to the I/O floor of the same work (the meeting folders listed and the 100
// newest summaries' first 4 KiB and titles read, the jobs file read whole, the last 200 log
// lines through `tail`), and the longest the GUI thread was late for a 16 ms timer while
// the refreshes ran. Then the steady refresh, nothing changed on disk, against its own floor:
// one stat of each thing it must look at (the meetings folder, the day folders of the meetings
// shown and each one's summary and title file, the jobs file, both logs), the two timed in
// turn 200 times and their medians compared (goal: at most 2). Prints all; asserts nothing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane;
using Steady = std::chrono::steady_clock;

constexpr int kJobs = 500;
constexpr int kMeetings = 1000;
constexpr int kDays = 40;
constexpr std::uintmax_t kLogBytes = 5'000'000;
constexpr int kRefreshes = 50;

// Answers at once: the permission check is no file I/O, and the floor has none of it either.
class ConstantPermissions final : public PermissionService {
  public:
    ConstantPermissions() : PermissionService(nullptr) {}
    PermissionStatus check(PermissionKind) override { return PermissionStatus::granted; }
};

void writeLog(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    std::uintmax_t written = 0;
    for (int i = 0; written < kLogBytes; ++i) {
        const std::string line = "2026-12-15T06:00:00+00:00 [" + std::string(i % 10 == 0 ? "WARN" : "INFO") +
                                 "] [Pipeline] Step " + std::to_string(i) +
                                 " of a job went as planned, nothing to add\n";
        out << line;
        written += line.size();
    }
}

void makeHome(const fs::path& root, LoggingService& logger) {
    fs::create_directories(root / "corvane" / "state");
    std::vector<Job> jobs;
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        Job job;
        job.id = "job-" + std::to_string(i);
        job.meetingId = job.id;
        job.status = "completed";
        job.stage = "completed";
        job.createdAt = start + std::chrono::hours(i);
        job.updatedAt = job.createdAt + std::chrono::minutes(40);
        job.completedAt = job.updatedAt;
        jobs.push_back(std::move(job));
    }
    JobRepository(std::shared_ptr<LoggingService>(&logger, [](auto*) {}), kJobs, root).save(jobs);
    for (int i = 0; i < kMeetings; ++i) {
        char day[16], name[64];
        std::snprintf(day, sizeof day, "2026-11-%02d", 1 + (i % kDays) % 30);
        std::snprintf(name, sizeof name, "%s_%02d-%02d_job-%d_Weekly_30m", day, i / 60 % 24, i % 60, i);
        const fs::path folder = root / "corvane" / "meetings" / day / name;
        fs::create_directories(folder);
        writeFileAtomically(folder / "summary.md", "---\ntitle: Weekly\n---\n" + std::string(8000, 's'));
        writeFileAtomically(folder / ".corvane-title", "Weekly");
    }
    fs::create_directories(logger.logsDirectoryURL());
    writeLog(logger.logsDirectoryURL() / "app.log.1");
    writeLog(logger.logsDirectoryURL() / "app.log");
}

// What any meetings list must read: the day folders listed, and of the 100 newest meetings the
// first 4 KiB of the summary and the title file.
std::size_t readMeetingsFloor(const fs::path& root) {
    std::vector<fs::path> folders;
    for (const auto& day : fs::directory_iterator(root / "corvane" / "meetings"))
        for (const auto& meeting : fs::directory_iterator(day.path())) folders.push_back(meeting.path());
    const auto newest = std::min<std::size_t>(folders.size(), 100);
    std::partial_sort(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(newest), folders.end(),
                      [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    std::size_t bytes = 0;
    char buffer[4096];
    for (std::size_t i = 0; i < newest; ++i) {
        for (const char* name : {"summary.md", ".corvane-title"}) {
            std::ifstream file(folders[i] / name, std::ios::binary);
            file.read(buffer, sizeof buffer);
            bytes += static_cast<std::size_t>(file.gcount());
        }
    }
    return bytes;
}

double floorSeconds(const fs::path& root, const fs::path& logs) {
    const auto begin = Steady::now();
    if (readMeetingsFloor(root) == 0) std::fprintf(stderr, "floor read no meeting\n");
    auto jobs = readFileIfExists(root / "corvane" / "state" / "jobs.json");
    // The folder is ours (mkdtemp), so the shell line needs no quoting beyond this.
    const std::string command = "tail -n 200 '" + (logs / "app.log").string() + "'";
    std::string lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            lines.append(buffer, got);
        ::pclose(pipe);
    }
    if (!jobs || lines.empty()) std::fprintf(stderr, "floor read nothing\n");
    return std::chrono::duration<double>(Steady::now() - begin).count();
}

// The same bytes without a process: the jobs file and the end of the log that holds its last
// 200 lines, read in place.
double readFloorSeconds(const fs::path& root, const fs::path& logs) {
    const auto begin = Steady::now();
    readMeetingsFloor(root);
    auto jobs = readFileIfExists(root / "corvane" / "state" / "jobs.json");
    std::ifstream log(logs / "app.log", std::ios::binary | std::ios::ate);
    const std::streamoff size = log.tellg();
    const std::streamoff want = std::min<std::streamoff>(size, 200 * 120);
    std::string end(static_cast<std::size_t>(want), '\0');
    log.seekg(size - want);
    log.read(end.data(), want);
    if (!jobs || std::count(end.begin(), end.end(), '\n') < 200)
        std::fprintf(stderr, "read floor too short\n");
    return std::chrono::duration<double>(Steady::now() - begin).count();
}

// The paths a steady refresh must look at, once each.
std::vector<std::string> steadyPaths(const fs::path& root, const fs::path& logs,
                                     const std::vector<Job>& jobs) {
    const fs::path meetings = root / "corvane" / "meetings";
    std::vector<std::string> paths{meetings.string()};
    std::string lastDay;
    for (const auto& row : RecentMeetingsLoader::load(meetings, jobs)) {
        const std::string day = row.folderURL.parent_path().string();
        if (day != lastDay) paths.push_back(lastDay = day);
        paths.push_back((row.folderURL / "summary.md").string());
        paths.push_back((row.folderURL / ".corvane-title").string());
    }
    paths.push_back((root / "corvane" / "state" / "jobs.json").string());
    paths.push_back((logs / "app.log").string());
    paths.push_back((logs / "app.log.1").string());
    return paths;
}

double statFloorSeconds(const std::vector<std::string>& paths) {
    const auto begin = Steady::now();
    for (const auto& path : paths) {
        struct stat st {};
        if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            std::fprintf(stderr, "no %s\n", path.c_str());
    }
    return std::chrono::duration<double>(Steady::now() - begin).count();
}

// Every thread's, so that the workers' share of a refresh counts.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "corvane-dashboard-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    auto logger = std::make_shared<LoggingService>(root / "corvane" / "logs");
    makeHome(root, *logger);

    DashboardDependencies dependencies;
    dependencies.appStateProvider = [] { return AppState::idle; };
    dependencies.jobRepository = std::make_shared<JobRepository>(logger, kJobs, root);
    dependencies.appSettingsStore = std::make_shared<AppSettingsStore>(root);
    dependencies.keychainStore = std::make_shared<InMemorySecretStore>();
    dependencies.permissionService = std::make_shared<ConstantPermissions>();
    dependencies.loggingService = logger;
    dependencies.storageService =
        std::make_shared<StorageService>(dependencies.appSettingsStore, dependencies.keychainStore, root);
    DashboardViewModel model(std::move(dependencies));

    const auto refreshOnce = [&] {
        // The GUI thread waits in its event loop, as the application's does, not polling.
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(model.refresh());
        if (!watcher.isFinished()) loop.exec();
    };
    auto begin = Steady::now();
    refreshOnce();
    const double first = std::chrono::duration<double>(Steady::now() - begin).count();
    // The library was just written: what changed in the last second is read again, so the steady
    // state begins once that second has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    refreshOnce();

    // Lateness of a 16 ms timer on the GUI thread while the refreshes run.
    QElapsedTimer sinceTick;
    qint64 worstLateness = 0;
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout,
                     [&] { worstLateness = std::max(worstLateness, sinceTick.restart() - 16); });
    sinceTick.start();
    frame.start(16);
    begin = Steady::now();
    for (int i = 0; i < kRefreshes; ++i) refreshOnce();
    const double refresh = std::chrono::duration<double>(Steady::now() - begin).count() / kRefreshes;
    frame.stop();

    double floor = 0;
    for (int i = 0; i < kRefreshes; ++i) floor += floorSeconds(root, logger->logsDirectoryURL());
    floor /= kRefreshes;
    double readFloor = 0;
    for (int i = 0; i < kRefreshes; ++i) readFloor += readFloorSeconds(root, logger->logsDirectoryURL());
    readFloor /= kRefreshes;

    // The steady refresh and its stat floor in turn, so that both see the same machine.
    const auto paths =
        steadyPaths(root, logger->logsDirectoryURL(), JobRepository(logger, kJobs, root).load());
    std::vector<double> steady;
    std::vector<double> statFloor;
    std::vector<double> steadyCpu;
    std::vector<double> statFloorCpu;
    // A count on the command line makes a longer run for a profiler.
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Steady::now();
        double cpu = processCpuSeconds();
        refreshOnce();
        steady.push_back(std::chrono::duration<double>(Steady::now() - start).count());
        steadyCpu.push_back(processCpuSeconds() - cpu);
        cpu = processCpuSeconds();
        statFloor.push_back(statFloorSeconds(paths));
        statFloorCpu.push_back(processCpuSeconds() - cpu);
    }

    std::printf("first refresh (reads both logs whole once): %.2f ms\n", first * 1000);
    std::printf(
        "refresh: %.2f ms, I/O floor (meeting folders, jobs file, tail -n 200): %.2f ms, ratio %.2f (goal <= "
        "2)\n",
        refresh * 1000, floor * 1000, refresh / floor);
    std::printf("refresh against the same bytes read in place (no tail process): ratio %.2f (%.2f ms)\n",
                refresh / readFloor, readFloor * 1000);
    std::printf(
        "steady refresh, nothing changed: %.3f ms, its stat floor (%zu paths): %.3f ms, ratio %.2f (goal <= "
        "2; medians of %d in turn)\n",
        median(steady) * 1000, paths.size(), median(statFloor) * 1000, median(steady) / median(statFloor),
        rounds);
    std::printf("the same in CPU time of all threads: %.3f ms against %.3f ms, ratio %.2f\n",
                median(steadyCpu) * 1000, median(statFloorCpu) * 1000,
                median(steadyCpu) / median(statFloorCpu));
    std::printf("longest GUI stall (lateness of a 16 ms timer): %lld ms\n",
                static_cast<long long>(worstLateness));
    fs::remove_all(root);
    return 0;
}
