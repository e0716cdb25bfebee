#pragma once
#include <QMessageBox>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "app/DashboardPlacement.hpp"
#include "dashboard/DashboardPane.hpp"

class QWidget;

namespace corvane {

class DashboardView;
class DashboardViewModel;
class InAppNotificationStore;

// Owns one open dashboard window and its view model. Showing starts the view model's refreshing
// and brings the window forward; closing stops it and calls `onClose`, after which the owner
// hands the controller to `dispose()`, so the next opening starts from a new view model.
class DashboardWindowController : public QObject {
    Q_OBJECT

  public:
    static constexpr QSize contentSize{940, 620};
    static constexpr QSize minimumSize{900, 580};

    DashboardWindowController(std::unique_ptr<DashboardViewModel> viewModel,
                              std::shared_ptr<InAppNotificationStore> notificationStore,
                              std::function<void()> onClose);
    ~DashboardWindowController() override;

    // What the user chose about settings edited and not saved.
    enum class UnsavedSettingsChoice { save, discard, cancel };
    using UnsavedSettingsQuestion = std::function<UnsavedSettingsChoice(QWidget* parent)>;

    void show();
    DashboardPlacement placement() const;
    // Takes the placement's pane and tab, and its geometry where that is on a screen.
    void restore(const DashboardPlacement& placement);
    // Runs `proceed` once no edit of the settings is left unsaved: at once when there is none,
    // else after asking (Save / Discard / Cancel) and, for Save, once the save succeeded. Cancel
    // runs nothing; a save refused or failed runs nothing and brings the window forward on the
    // Settings pane with its message. The window's close asks the same.
    void settleUnsavedSettings(std::function<void()> proceed);
    // Closes the window without asking: the user has already settled its unsaved settings (a
    // quit, whose closing of every window must not ask a second time).
    void closeWithoutAsking();
    // Asked in place of the message box (tests).
    void setUnsavedSettingsQuestion(UnsavedSettingsQuestion question) { question_ = std::move(question); }
    // What the window's Ctrl+Q does: the tray menu shows the shortcut, and a tray menu only takes
    // it while it is open.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }
    static UnsavedSettingsChoice askAboutUnsavedSettings(QWidget* parent);
    // The question askAboutUnsavedSettings shows (also drawn by the screenshot tool).
    static std::unique_ptr<QMessageBox> unsavedSettingsQuestion(QWidget* parent);
    // Lets a closed controller go once the event that closed it is over and no answer of the
    // dashboard's work is still on its way to its view model: a continuation must not outlive
    // the object it runs on.
    static void dispose(std::unique_ptr<DashboardWindowController> controller);

    QWidget* window() const;
    DashboardView& view() const { return *view_; }
    DashboardViewModel& viewModel() const { return *viewModel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void windowWillClose();
    // Brings the window forward on the Settings pane, on `category` when given.
    void showSettings(std::optional<SettingsCategory> category);

    std::unique_ptr<DashboardViewModel> viewModel_;
    std::shared_ptr<InAppNotificationStore> notificationStore_;
    std::function<void()> onClose_;
    UnsavedSettingsQuestion question_ = &DashboardWindowController::askAboutUnsavedSettings;
    std::function<void()> quit_;
    // The user settled the unsaved settings: the close that follows goes through.
    bool closeSettled_ = false;
    bool settling_ = false;
    // Goes before the view model it reads.
    std::unique_ptr<DashboardView> view_;
};

}  // namespace corvane
