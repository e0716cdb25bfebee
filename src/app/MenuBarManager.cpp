#include "app/MenuBarManager.hpp"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>
#include <functional>

#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

constexpr double kIconPoints = 20.0;
constexpr const char* kThemeIconProperty = "themeIcon";
constexpr std::string_view kCalendarSource = "calendar";

std::optional<QColor> dotColor(AppState state) {
    switch (state) {
        case AppState::recording:
        case AppState::error:
            return QColor(0xFF, 0x3B, 0x30);
        case AppState::processing:
            return QColor(0xFF, 0x95, 0x00);
        case AppState::idle:
        case AppState::needsPermissions:
            return std::nullopt;
    }
    return std::nullopt;
}

// The application's glyph: a microphone head over a stand, in a neutral grey that reads on
// light and dark panels alike.
void drawGlyph(QPainter& painter) {
    const QColor ink(0x6E, 0x6E, 0x73);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(7.0, 2.0, 6.0, 10.0), 3.0, 3.0);
    QPen pen(ink, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(4.5, 5.0, 11.0, 10.0), 200 * 16, 140 * 16);
    painter.drawLine(QPointF(10.0, 15.0), QPointF(10.0, 17.5));
}

// An item's icon: the theme's by its freedesktop name, else the app's own drawing of the symbol.
struct ItemIcon {
    const char* themeName;
    const char* symbol;
};

QAction* addItem(QMenu& menu, const char* title, ItemIcon icon, bool enabled, std::function<void()> action) {
    QAction* item = menu.addAction(text(title));
    item->setProperty(kThemeIconProperty, QString::fromLatin1(icon.themeName));
    item->setProperty(SymbolIcons::symbolProperty, QString::fromLatin1(icon.symbol));
    item->setEnabled(enabled);
    if (action) QObject::connect(item, &QAction::triggered, item, std::move(action));
    return item;
}

// The first look-up in the icon theme reads and parses its index files, which cost start-up
// time and most of the heap the tray needed: the items get their icons when the menu is
// first shown. A desktop without an icon theme gets the bundled drawings in the menu's text
// colour; only their normal state is given, so disabled items show them greyed as the style does.
void setIconsOnFirstShow(QMenu& menu) {
    QObject::connect(
        &menu, &QMenu::aboutToShow, &menu,
        [&menu] {
            const QColor ink = menu.palette().color(QPalette::Active, QPalette::WindowText);
            const int side = menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu);
            for (QAction* item : menu.actions()) {
                const QString name = item->property(kThemeIconProperty).toString();
                if (name.isEmpty() || !item->icon().isNull()) continue;
                QIcon icon = QIcon::fromTheme(name);
                if (icon.isNull()) {
                    const std::string symbol =
                        item->property(SymbolIcons::symbolProperty).toString().toStdString();
                    icon = QIcon(SymbolIcons::tinted(symbol, ink, side).pixmap(QSize(side, side)));
                }
                item->setIcon(icon);
            }
        },
        Qt::SingleShotConnection);
}

}  // namespace

MenuBarManager::MenuBarManager() = default;

MenuBarManager::~MenuBarManager() {
    if (trayIcon_) trayIcon_->hide();
}

bool MenuBarManager::trayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarManager::install(const MenuBarContext& context, MenuActionTarget& target) {
    if (trayIcon_) trayIcon_->hide();
    trayIcon_.reset();
    if (trayAvailable()) {
        trayIcon_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(trayIcon_.get(), &QSystemTrayIcon::activated, trayIcon_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) iconClicked(QCursor::pos());
                         });
    }
    update(context, target);
    if (trayIcon_) trayIcon_->show();
}

void MenuBarManager::update(const MenuBarContext& context, MenuActionTarget& target) {
    auto menu = makeMenu(context, target);
    if (trayIcon_) {
        trayIcon_->setIcon(QIcon(QPixmap::fromImage(makeIconImage(context.appState))));
        const QString rec = title(context.appState);
        const QString description = accessibilityDescription(context.appState);
        trayIcon_->setToolTip(rec.isEmpty() ? description : rec + QStringLiteral(" — ") + description);
        trayIcon_->setContextMenu(menu.get());
    }
    // The old menu may be open right now: let the event loop drop it.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void MenuBarManager::iconClicked(QPoint at) {
    if (menu_ && !menu_->isVisible()) menu_->popup(at);
}

std::unique_ptr<QMenu> MenuBarManager::makeMenu(const MenuBarContext& context, MenuActionTarget& target) {
    auto menu = std::make_unique<QMenu>();
    const auto& session = context.currentSession;
    const AppState state = context.appState;
    const bool recording = state == AppState::recording;
    MenuActionTarget* t = &target;

    addItem(*menu, "Start Recording", {"media-record", "record.circle"},
            !session && state != AppState::needsPermissions, [t] { t->startRecording(); });
    addItem(*menu, "Stop Recording", {"media-playback-stop", "stop.circle"}, recording,
            [t] { t->stopRecording(); });
    addItem(*menu, "Force-stop Current Recording", {"process-stop", "xmark.circle"}, session.has_value(),
            [t] { t->forceStopCurrentRecording(); });
    const bool paused = session && session->microphonePaused;
    addItem(*menu, paused ? "Disable Microphone Silence Recording" : "Enable Microphone Silence Recording",
            paused ? ItemIcon{"audio-input-microphone", "mic.fill"}
                   : ItemIcon{"microphone-sensitivity-muted", "mic.slash"},
            recording, [t] { t->toggleMicrophonePause(); });
    if (session && session->source == kCalendarSource && !session->autoStopDisabled) {
        // The title is an argument, never the template: a "%" in it stays as it is.
        QString meeting = text("Current Meeting: %@");
        meeting.replace(meeting.indexOf(QStringLiteral("%@")), 2, QString::fromStdString(session->title));
        QAction* line = menu->addAction(meeting);
        line->setEnabled(false);
        addItem(*menu, "Disable Auto-Stop for Current Meeting", {"alarm-symbolic", "timer"}, true,
                [t] { t->disableAutoStopForCurrentMeeting(); });
    }
    menu->addSeparator();
    addItem(*menu, "Open Dashboard", {"view-sidebar", "sidebar.left"}, true, [t] { t->openDashboard(); });
    addItem(*menu, "Open Today Folder", {"folder", "folder"}, true, [t] { t->openTodayFolder(); });
    addItem(*menu, "Open Logs", {"utilities-terminal", "terminal"}, true, [t] { t->openLogs(); });
    addItem(*menu, "About Corvane", {"help-about", "info.circle"}, true, [t] { t->openAbout(); });
    menu->addSeparator();
    QAction* quit = addItem(*menu, "Quit", {"application-exit", "power"}, true, [t] { t->quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    setIconsOnFirstShow(*menu);
    return menu;
}

QImage MenuBarManager::makeIconImage(AppState state, int scale) {
    const int side = static_cast<int>(kIconPoints) * scale;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    drawGlyph(painter);
    if (const auto color = dotColor(state)) {
        // Drawn in points with the origin at the top left: the dot sits 1.8 points above the
        // bottom edge, with a 1.2-point ring of the panel colour around it.
        const QRectF dot(13.2, kIconPoints - 1.8 - 5.6, 5.6, 5.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xEC, 0xEC, 0xEC));
        painter.drawEllipse(dot.adjusted(-1.2, -1.2, 1.2, 1.2));
        painter.setBrush(*color);
        painter.drawEllipse(dot);
    }
    return image;
}

QString MenuBarManager::accessibilityDescription(AppState state) {
    switch (state) {
        case AppState::idle:
            return QStringLiteral("Corvane idle");
        case AppState::needsPermissions:
            return QStringLiteral("Corvane needs permissions");
        case AppState::recording:
            return QStringLiteral("Corvane recording");
        case AppState::processing:
            return QStringLiteral("Corvane processing");
        case AppState::error:
            return QStringLiteral("Corvane error");
    }
    return {};
}

QString MenuBarManager::title(AppState state) {
    return state == AppState::recording ? text("REC") : QString();
}

}  // namespace corvane
