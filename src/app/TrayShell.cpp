/*
 * Gives the application one visible presence, chosen once at construction: a tray icon carrying
 * the Quit menu, or a small window with its own Quit button when the desktop offers no tray. The
 * constructor fills just one of the two pointers, and show() displays whichever is set.
 */
#include "app/TrayShell.hpp"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/localization/Localized.hpp"

namespace corvane {
namespace {

QIcon makeIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2b, 0x6c, 0xb0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 56);
    painter.setBrush(Qt::white);
    // Both circles are centred on (32, 32), from 4 + 56 / 2 and 22 + 20 / 2, so the result is an
    // even ring.
    painter.drawEllipse(22, 22, 20, 20);
    return QIcon(pixmap);
}

QString text(const char* english) { return QString::fromStdString(localized(english)); }

}  // namespace

TrayShell::TrayShell(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
    QAction* quit = menu_->addAction(text("Quit"));
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = std::make_unique<QSystemTrayIcon>(makeIcon());
        trayIcon_->setToolTip(QStringLiteral("Corvane"));
        // The icon does not own the menu. menu_ is declared before trayIcon_, so it is destroyed
        // after the icon that points to it.
        trayIcon_->setContextMenu(menu_.get());
    } else {
        fallbackWindow_ = std::make_unique<QWidget>();
        fallbackWindow_->setWindowTitle(QStringLiteral("Corvane"));
        fallbackWindow_->setWindowIcon(makeIcon());
        auto* layout = new QVBoxLayout(fallbackWindow_.get());
        auto* label = new QLabel(QStringLiteral("Corvane"), fallbackWindow_.get());
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        auto* quitButton = new QPushButton(text("Quit"), fallbackWindow_.get());
        connect(quitButton, &QPushButton::clicked, qApp, &QApplication::quit);
        layout->addWidget(quitButton);
    }
}

// Defaulted here because deleting the QMenu and QWidget members needs their complete types.
TrayShell::~TrayShell() = default;

void TrayShell::show() {
    if (trayIcon_) trayIcon_->show();
    if (fallbackWindow_) fallbackWindow_->show();
}

}  // namespace corvane
