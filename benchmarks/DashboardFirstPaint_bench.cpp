// Opening the dashboard: building the window over a view model that holds its data, showing it
// at its opening size and running the event loop until the window's first paint, next to a
// bare QWidget window with as many child widgets. The view model is made and refreshed once,
// before timing, over the real services of a private folder seeded with jobs, 1,000 meeting
// folders, log lines and notifications.
//
// Then the opening as the shell does it, with a fresh view model: the turn that builds and
// shows the window, and every turn of the event loop until the first refresh is applied and
// drawn. The longest of those turns, in CPU time of the GUI thread, is what freezes the window;
// it is printed as a counter ("longest turn cpu ms", the worst of the iterations).
#include <time.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "FinishedJobs.hpp"
#include "RatioReporter.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/MeetingTimestamp.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/AppServices.hpp"
#include "views/window/DashboardView.hpp"
#include "views/window/DashboardWarmUp.hpp"

namespace corvane {
namespace {

constexpr QSize kOpeningSize{940, 620};
constexpr int kMeetingFolders = 1000;

// Four meetings a day back from now, the newest 120 with summaries, every third with a title.
void seedMeetingFolders(const std::filesystem::path& meetings) {
    const auto zone = currentTimeZone();
    const auto now = std::chrono::system_clock::now();
    std::string body = "---\nstatus: completed\n---\n\n# Weekly sync\n";
    for (int i = 0; i < 30; ++i) body += "- A point that was discussed at some length in the meeting.\n";
    for (int i = 0; i < kMeetingFolders; ++i) {
        const std::string stamp = MeetingTimestamp::format(now - std::chrono::hours(6 * (i + 1)), zone);
        const auto folder =
            meetings / stamp.substr(0, 10) / (stamp + "_m" + std::to_string(i) + "_Weekly sync_45m");
        std::filesystem::create_directories(folder);
        if (i < 120) writeFileAtomically(folder / "summary.md", body);
        if (i < 120 && i % 3 == 0)
            writeFileAtomically(folder / ".corvane-title", "Weekly sync " + std::to_string(i));
    }
}

class Fixture {
  public:
    Fixture() {
        const std::filesystem::path home = folder_.path().toStdString();
        environment_ = std::make_unique<AppEnvironment>(AppEnvironment::Options{
            .homeDirectory = home,
            .loggingService = std::make_shared<LoggingService>(home / "corvane" / "logs"),
            .permissionService = nullptr,
            .keychainStore = std::make_shared<InMemorySecretStore>(),
            .summarizationService = nullptr,
        });
        LoggingService& log = *environment_->loggingService();
        environment_->storageService()->prepareStorage(log);
        environment_->jobRepository()->save(bench::finishedJobs(50));
        seedMeetingFolders(environment_->storageService()->meetingsDirectoryURL());
        for (int line = 0; line < 40; ++line)
            log.log("Meeting " + std::to_string(line) + " finished", LoggingService::LogLevel::info,
                    "Pipeline");
        log.log("stt exited with status 1", LoggingService::LogLevel::error, "Pipeline");
        std::vector<InAppNotificationItem> notifications;
        for (int index = 0; index < 6; ++index) {
            InAppNotificationItem item;
            item.category = "summary_ready";
            item.title = "Summary ready " + std::to_string(index);
            item.body = "The summary of the meeting is ready.";
            item.isRead = index > 1;
            notifications.push_back(std::move(item));
        }
        environment_->inAppNotificationStore()->setNotifications(std::move(notifications));

        services_ = AppServices::make(*environment_, {}, {});
        model_ = std::make_unique<DashboardViewModel>(makeDashboardDependencies(services_));
        bool loaded = false;
        model_->refresh().then([&loaded] { loaded = true; });
        QElapsedTimer waited;
        waited.start();
        while (!loaded && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    DashboardViewModel& model() { return *model_; }
    std::shared_ptr<AppServices> services() { return services_; }
    std::shared_ptr<InAppNotificationStore> store() { return environment_->inAppNotificationStore(); }

  private:
    QTemporaryDir folder_;
    std::unique_ptr<AppEnvironment> environment_;
    std::shared_ptr<AppServices> services_;
    std::unique_ptr<DashboardViewModel> model_;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Notes the window's first paint event.
class PaintWatch : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Shows the window and runs the event loop until it has painted; false when it never did.
bool showUntilPainted(QWidget& window) {
    PaintWatch watch;
    window.installEventFilter(&watch);
    window.resize(kOpeningSize);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!watch.painted && waited.elapsed() < 5000) QCoreApplication::processEvents();
    window.removeEventFilter(&watch);
    return watch.painted;
}

std::unique_ptr<QWidget> makeDashboard() {
    return std::make_unique<DashboardView>(fixture().model(), fixture().store());
}

// As many plain children as the dashboard has, side by side in rows of 20-point squares.
std::unique_ptr<QWidget> makeBareWindow(int children) {
    auto window = std::make_unique<QWidget>();
    const int columns = kOpeningSize.width() / 20;
    for (int index = 0; index < children; ++index) {
        auto* child = new QWidget(window.get());
        child->setGeometry(index % columns * 20, index / columns * 20, 20, 20);
    }
    return window;
}

int dashboardChildCount() {
    static const int count = [] {
        auto window = makeDashboard();
        showUntilPainted(*window);
        return static_cast<int>(window->findChildren<QWidget*>().size());
    }();
    return count;
}

template <typename Make>
void openUntilPainted(benchmark::State& state, Make make) {
    for (auto _ : state) {
        auto window = make();
        if (!showUntilPainted(*window)) {
            state.SkipWithError("the window never painted");
            break;
        }
        state.PauseTiming();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_DashboardFirstPaint(benchmark::State& state) {
    state.counters["children"] = dashboardChildCount();
    openUntilPainted(state, makeDashboard);
}
BENCHMARK(BM_DashboardFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BareWindowFirstPaint(benchmark::State& state) {
    const int children = dashboardChildCount();
    state.counters["children"] = children;
    openUntilPainted(state, [children] { return makeBareWindow(children); });
}
BENCHMARK(BM_BareWindowFirstPaint)->Unit(benchmark::kMillisecond);

double threadCpuMilliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The CPU time of each turn of the GUI thread's event loop: from waking to blocking again.
class TurnWatch {
  public:
    TurnWatch() {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        awake_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake,
                                  [this] { started_ = threadCpuMilliseconds(); });
        blocking_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (started_ >= 0) longest = std::max(longest, threadCpuMilliseconds() - started_);
            started_ = -1;
        });
    }
    ~TurnWatch() {
        QObject::disconnect(awake_);
        QObject::disconnect(blocking_);
    }
    double longest = 0;

  private:
    double started_ = -1;
    QMetaObject::Connection awake_;
    QMetaObject::Connection blocking_;
};

void BM_DashboardOpenTurns(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        TurnWatch turns;
        // The tray's click: one turn that makes the view model and the window and shows it.
        const double clicked = threadCpuMilliseconds();
        auto model = std::make_unique<DashboardViewModel>(makeDashboardDependencies(fixture().services()));
        auto window = std::make_unique<DashboardView>(*model, fixture().store());
        window->resize(kOpeningSize);
        model->startRefreshing();
        window->show();
        const double opening = threadCpuMilliseconds() - clicked;
        bool applied = false;
        QObject::connect(&model->meetings(), &DashboardMeetingsSection::changed,
                         [&applied] { applied = true; });
        PaintWatch painted;
        QElapsedTimer waited;
        waited.start();
        while (!applied && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window->installEventFilter(&painted);
        window->update();
        while (!painted.painted && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worst = std::max({worst, opening, turns.longest});
        state.PauseTiming();
        window->removeEventFilter(&painted);
        model->stopRefreshing();
        window.reset();
        model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest turn cpu ms"] = worst;
}
BENCHMARK(BM_DashboardOpenTurns)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory of this process, KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The longest the GUI thread spent on one event, outermost deliveries only: a chain of zero
// timers runs with no wait between its steps, so the event loop's turns do not split it, but
// input is served between any two events.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const double started = threadCpuMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        longestEvent = std::max(longestEvent, threadCpuMilliseconds() - started);
        --depth_;
        return handled;
    }
    static inline double longestEvent = 0;

  private:
    int depth_ = 0;
};

// The first window a process opens, as the tray's first click opens the dashboard: the services
// and the view model are made first (the start), then, with `warmUp`, the application's idle
// warm-up runs its turns; then the window is asked for. Prints the time from the request to the
// window's first paint, and the longest GUI-thread turn from the request until the first refresh
// is drawn (for the bare window, until its first paint), and the warm-up's longest turn. The
// bare window has `bareChildren` plain children (none: a bare window's first opening as such).
// The dashboard's line also tells its widgets and where its opening's CPU went: the view model,
// the window built, and showing it to its first paint.
int firstOpen(bool dashboard, bool warmUp, int bareChildren) {
    Fixture& start = fixture();
    double warmUpLongest = 0;
    const long residentBefore = residentKiB();
    if (warmUp) {
        TurnWatch turns;
        warmUpDashboardWhenIdle(std::chrono::milliseconds(0));
        QElapsedTimer idle;
        idle.start();
        QTimer end;
        end.start(1500);
        while (idle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        warmUpLongest = std::max(turns.longest, TimedApplication::longestEvent);
        std::printf("warm-up: resident memory %ld KiB before, %ld KiB after\n", residentBefore,
                    residentKiB());
    }
    TurnWatch turns;
    TimedApplication::longestEvent = 0;
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    // The request's own turn: the window made and shown.
    const double requested = threadCpuMilliseconds();
    double modelMade = requested;
    std::unique_ptr<DashboardViewModel> model;
    std::unique_ptr<QWidget> window;
    if (dashboard) {
        model = std::make_unique<DashboardViewModel>(makeDashboardDependencies(start.services()));
        modelMade = threadCpuMilliseconds();
        window = std::make_unique<DashboardView>(*model, start.store());
        model->startRefreshing();
    } else {
        window = makeBareWindow(bareChildren);
    }
    const double built = threadCpuMilliseconds();
    PaintWatch painted;
    window->installEventFilter(&painted);
    window->resize(kOpeningSize);
    window->show();
    const double opening = threadCpuMilliseconds() - requested;
    while (!painted.painted && sinceRequest.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 firstPaint = sinceRequest.elapsed();
    const double shownCpu = threadCpuMilliseconds() - built;
    const auto widgets = window->findChildren<QWidget*>().size();
    if (dashboard) {
        bool applied = false;
        QObject::connect(&model->meetings(), &DashboardMeetingsSection::changed,
                         [&applied] { applied = true; });
        while (!applied && sinceRequest.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        painted.painted = false;
        window->update();
        while (!painted.painted && sinceRequest.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    window->removeEventFilter(&painted);
    std::printf(
        "first open: %s%s first paint %lld ms, longest turn %.1f ms cpu, warm-up's longest turn %.1f ms "
        "cpu, widgets %lld, cpu: view model %.1f ms, built %.1f ms, shown to first paint %.1f ms\n",
        dashboard ? "dashboard" : "bare window", warmUp ? " after the warm-up," : ",",
        static_cast<long long>(firstPaint),
        std::max({opening, turns.longest, TimedApplication::longestEvent}), warmUpLongest,
        static_cast<long long>(widgets), modelMade - requested, built - modelMade, shownCpu);
    if (model) model->stopRefreshing();
    return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    corvane::TimedApplication application(qtArgc, argv);
    // One first opening in this process: --first-open dashboard [--warm-up] | bare [CHILDREN]
    // (benchmarks/dashboard_first_open_vs_bare.sh runs it in fresh processes).
    if (argc >= 3 && std::string_view(argv[1]) == "--first-open") {
        const bool dashboard = std::string_view(argv[2]) == "dashboard";
        return corvane::firstOpen(dashboard,
                                  dashboard && argc >= 4 && std::string_view(argv[3]) == "--warm-up",
                                  !dashboard && argc >= 4 ? std::max(0, std::atoi(argv[3])) : 0);
    }
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_DashboardFirstPaint", "BM_BareWindowFirstPaint", 0,
          "dashboard window, build to first paint / bare QWidget window"},
         {"BM_DashboardOpenTurns/iterations:5", "BM_BareWindowFirstPaint", 0,
          "dashboard opened to its first refresh drawn / bare window (goal: longest turn <= 50 ms cpu)"}});
}
