#pragma once
#include <QWidget>
#include <cstddef>
#include <optional>
#include <vector>

#include "dashboard/DashboardPane.hpp"
#include "views/window/SidebarState.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ElidedLabel;
class LinkButton;

// The dashboard's fixed left column: the logo, one row per pane (the notifications row with its
// unread badge), and a footer with the version, the update check and the web-site link.
class DashboardSidebar : public QWidget {
    Q_OBJECT

  public:
    // Wide enough for every title beside an unread badge of up to three digits, in both languages.
    static constexpr int columnWidth = 200;
    static constexpr int rowHeight = 34;
    static constexpr int footerMargin = 16;

    explicit DashboardSidebar(QWidget* parent = nullptr);

    void setState(const SidebarState& state);
    const SidebarState& state() const { return state_; }

    // The pane's row, for tests and the window's keyboard handling.
    QWidget* rowFor(DashboardPane pane) const;
    // The unread count as the badge shows it; empty while no badge is shown.
    QString badgeText() const;
    // Where the badge and a row's title are drawn, in the row's coordinates; no badge, no rect.
    QRect badgeRect() const;
    QRect titleRect(DashboardPane pane) const;
    QToolButton* checkButton() const { return check_; }
    LinkButton* downloadButton() const { return download_; }
    LinkButton* websiteLink() const { return website_; }
    QLabel* updateMessage() const { return message_; }

    // "v" and the application's version, or "vunknown".
    static QString appVersionText();

  signals:
    void paneSelected(corvane::DashboardPane pane);
    void checkForUpdatesRequested();
    void downloadUpdateRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    class PaneRow;
    QWidget* makeFooter();

    SidebarState state_;
    std::vector<PaneRow*> rows_;
    ElidedLabel* version_ = nullptr;
    QToolButton* check_ = nullptr;
    QLabel* message_ = nullptr;
    LinkButton* download_ = nullptr;
    LinkButton* website_ = nullptr;
};

}  // namespace corvane
