// The whole dashboard window over a view model fed with fixed data: the jobs, settings, secrets,
// permissions and log lines of a private folder, read by one refresh before the picture.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>

#include "Galleries.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "recording/RecorderMessages.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane::screenshots {
namespace {

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

// A repository that cannot change: load returns the jobs given at construction each time, the
// writing calls do nothing, and get finds nothing even for a listed id. Whatever the view model
// tries to store, the picture keeps its data.
class FixedJobs final : public JobRepositoryProtocol {
  public:
    explicit FixedJobs(std::vector<Job> jobs = {}) : jobs_(std::move(jobs)) {}
    std::vector<Job> load() override { return jobs_; }
    void save(const std::vector<Job>&) override {}
    void upsert(const Job&) override {}
    std::optional<Job> get(std::string_view) override { return std::nullopt; }
    void remove(std::string_view) override {}

  private:
    std::vector<Job> jobs_;
};

// A recording 12 min 34 s under way.
Job recordingJob() {
    Job job;
    job.id = "f3a9c2d1-7b44-4e0a-9d3e-5c1b2a8f6e70";
    job.status = "recording";
    job.stage = "recording";
    // Counted back from the real clock, unlike the fixed time of the status pictures, so a
    // duration measured against the current time comes out near 754 seconds, or 12:34.
    job.createdAt = std::chrono::system_clock::now() - std::chrono::seconds(754);
    job.updatedAt = job.createdAt;
    return job;
}

// A meeting whose microphone track is being transcribed, since 1 min 24 s.
Job processingJob() {
    // Starts from the recording job, so the id and the creation time 754 seconds ago are kept;
    // only the status, the stage and the time of the last update (60 + 24 seconds ago) differ.
    Job job = recordingJob();
    job.status = "processing";
    job.stage = "transcribing_mic";
    job.updatedAt = std::chrono::system_clock::now() - std::chrono::seconds(84);
    return job;
}

// Both the app state and the job list ask this function, which keeps them in agreement. A new
// fixture with a job in processing has to be added here.
bool processes(WindowFixture fixture) {
    return fixture == WindowFixture::processingWithoutMicrophone ||
           fixture == WindowFixture::processingRefusedStart;
}

class FixedSettings final : public AppSettingsStoreProtocol {
  public:
    // Each load starts again from the defaults, since save keeps nothing.
    AppSettings load(LoggingService&) override { return AppSettings::defaultSettings(); }
    void save(const AppSettings&) override {}
};

// One permission granted, one refused, one never asked: every look of a row. The other sets have
// the notifications missing and the rest granted, or all granted.
class FixedPermissions final : public PermissionService {
  public:
    explicit FixedPermissions(WindowFixture fixture) : PermissionService(nullptr), fixture_(fixture) {}
    PermissionStatus check(PermissionKind kind) override {
        // The tests run in order and the first match decides. A fixture named in none of them,
        // such as busy, falls through to the mixed set in the switch.
        if (fixture_ == WindowFixture::refusedStart || fixture_ == WindowFixture::starting ||
            fixture_ == WindowFixture::processingRefusedStart)
            return Status::granted;
        if (fixture_ == WindowFixture::noMicrophone || fixture_ == WindowFixture::processingWithoutMicrophone)
            return kind == Kind::microphone ? Status::denied : Status::granted;
        if (fixture_ == WindowFixture::notificationsMissing)
            return kind == Kind::notifications ? Status::denied : Status::granted;
        switch (kind) {
            case Kind::microphone:
                return Status::granted;
            case Kind::screenRecording:
                return Status::denied;
            default:
                return Status::notDetermined;
        }
    }
    // Asking for a permission answers what check would, so no system prompt opens and the row does
    // not change.
    PermissionStatus request(PermissionKind kind) override { return check(kind); }

  private:
    WindowFixture fixture_;
};

// The view model, its data and the window over them; the window goes first.
class WindowPage : public QWidget {
  public:
    // The order here matters: the log file is written, the dependencies are filled and moved into
    // the model, one refresh is waited for, and only then is the window built over the loaded
    // model. The pane is selected last, through the navigation the view owns.
    WindowPage(DashboardPane pane, WindowFixture fixture) {
        const std::filesystem::path logs = std::filesystem::path(folder_.path().toStdString()) / "logs";
        std::filesystem::create_directories(logs);
        // The stream is a temporary, closed at the end of this statement, so the lines are on disk
        // before the logging service and the refresh come to the folder.
        std::ofstream(logs / "app.log") << fixtureActivityLog().toStdString() << '\n'
                                        << fixtureErrorLog().toStdString() << '\n';
        DashboardDependencies dependencies;
        const bool busy = fixture == WindowFixture::busy;
        // The provider is kept in the dependencies and outlives this scope, so it captures its
        // values by copy. Busy is decided first; the other fixtures are then tested one by one,
        // and the pane matters only when none of them matches.
        dependencies.appStateProvider = [pane, fixture, busy]() -> AppStateReading {
            if (busy) return AppState::recording;
            // A start the local API asked for on a machine whose microphone had just gone.
            const std::string reason =
                localizedRecorderMessage("No audio input source is available for the microphone.");
            if (fixture == WindowFixture::refusedStart) {
                AppStateReading refused(AppState::error);
                refused.startFailure = reason;
                return refused;
            }
            // A start in progress is not a state of its own: the state remains idle and the flag
            // beside it tells the difference.
            if (fixture == WindowFixture::starting) {
                AppStateReading starting(AppState::idle);
                starting.startingRecording = true;
                return starting;
            }
            if (processes(fixture)) {
                AppStateReading processing(AppState::processing);
                // Here the refusal comes on top of running work: the state stays processing and
                // carries the reason, where refusedStart turns the state itself to error.
                if (fixture == WindowFixture::processingRefusedStart) processing.startFailure = reason;
                return processing;
            }
            if (fixture == WindowFixture::noMicrophone) return AppState::needsPermissions;
            // With no special fixture, the permissions pane gets the state that fits its refused
            // rows, and the other panes get an idle app.
            return pane == DashboardPane::permissions ? AppState::needsPermissions : AppState::idle;
        };
        // At most one job, chosen by the same conditions as the app state above; a job without its
        // matching state would make the window contradict itself.
        dependencies.jobRepository =
            std::make_shared<FixedJobs>(busy                 ? std::vector<Job>{recordingJob()}
                                        : processes(fixture) ? std::vector<Job>{processingJob()}
                                                             : std::vector<Job>{});
        dependencies.appSettingsStore = std::make_shared<FixedSettings>();
        dependencies.keychainStore = std::make_shared<InMemorySecretStore>();
        const bool missing = fixture == WindowFixture::notificationsMissing;
        dependencies.permissionService = std::make_shared<FixedPermissions>(fixture);
        dependencies.loggingService = std::make_shared<LoggingService>(logs);
        // The rows are built once and captured, so each load returns the same meetings: twelve for
        // busy, otherwise the shared default rows.
        const RecentMeetingRows rows = busy ? sharedRows(fixtureMeetings(12)) : sharedRows();
        dependencies.loadRecentMeetings = [rows] { return rows; };
        // A desktop with sound and notification settings pages, so their buttons show; the other
        // fixture has none, so its granted rows go without a button.
        if (!missing) dependencies.openSystemSettings = [](std::string_view) {};
        model_ = std::make_unique<DashboardViewModel>(std::move(dependencies));
        store_->setNotifications(fixtureNotifications());

        bool loaded = false;
        model_->refresh().then([&loaded] { loaded = true; });
        // No main loop is running for this wait, so the loop below processes events itself until
        // the refresh reports back. It gives up after 10,000 ms, and the window is then built with
        // whatever the model holds.
        QElapsedTimer waited;
        waited.start();
        while (!loaded && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new DashboardView(*model_, store_, this);
        layout->addWidget(view_);
        view_->navigation().selectPane(pane);
        if (busy) {
            const bool russian = qEnvironmentVariable("LANGUAGE").startsWith(QLatin1String("ru"));
            // Together with the running recording and the twelve meetings, this long error makes
            // busy the fullest picture of the window.
            model_->summaryActions().report(StatusLine::error(
                russian
                    ? "Не удалось сделать сводку «Еженедельная встреча»: OpenAI-совместимый провайдер не "
                      "ответил за 120 секунд, локальная Ollama не запущена. Проверьте настройки провайдера."
                    : "Summary failed for \"Weekly sync\": the OpenAI-compatible provider did not answer "
                      "within 120 seconds, and local Ollama is not running. Check the provider settings."));
        }
    }
    // The view refers to the model, and QWidget deletes its children only after this class's
    // members are gone. Deleting the view by hand takes it down while the model still exists, and
    // also removes it from the child list, so it is not deleted twice.
    ~WindowPage() override { delete view_; }

  private:
    // Members are destroyed from the last to the first, so the folder, declared first, is removed
    // after the model and its logging service have gone.
    QTemporaryDir folder_;
    std::shared_ptr<InAppNotificationStore> store_ = std::make_shared<InAppNotificationStore>();
    std::unique_ptr<DashboardViewModel> model_;
    DashboardView* view_ = nullptr;
};

}  // namespace

std::unique_ptr<QWidget> makeWindow(DashboardPane pane, WindowFixture fixture) {
    return std::make_unique<WindowPage>(pane, fixture);
}

}  // namespace corvane::screenshots
