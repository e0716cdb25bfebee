#pragma once
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QMenu;
class QWidget;

namespace corvane {

// The menu-bar presence of the application: a tray icon with its menu. Where the desktop
// has no tray, a small window stands in so the application stays reachable.
class TrayShell : public QObject {
    Q_OBJECT
public:
    explicit TrayShell(QObject* parent = nullptr);
    ~TrayShell() override;

    void show();
    bool usesTray() const { return trayIcon_ != nullptr; }
    QMenu* menu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<QWidget> fallbackWindow_;
};

}  // namespace corvane
