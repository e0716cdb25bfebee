// Opening the dashboard: building the window over a view model that holds its data, showing it
// at its opening size and running the event loop until the window's first paint, next to a
// bare QWidget window with as many child widgets. The view model is made and refreshed once,
// before timing, over the real services of a private folder seeded with jobs, log lines and
// notifications.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "FinishedJobs.hpp"
#include "RatioReporter.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/AppServices.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

constexpr QSize kOpeningSize{940, 620};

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

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_DashboardFirstPaint", "BM_BareWindowFirstPaint", 0,
          "dashboard window, build to first paint / bare QWidget window"}});
}
