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

#include "dashboard/RecordingStartOffer.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewText.hpp"
#include "views/window/DashboardToolbar.hpp"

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

QAction* addItem(QMenu& menu, const char* id, const char* title, ItemIcon icon,
                 std::function<void()> action) {
    QAction* item = menu.addAction(text(title));
    item->setObjectName(QString::fromLatin1(id));
    item->setProperty(kThemeIconProperty, QString::fromLatin1(icon.themeName));
    item->setProperty(SymbolIcons::symbolProperty, QString::fromLatin1(icon.symbol));
    if (action) QObject::connect(item, &QAction::triggered, item, std::move(action));
    return item;
}

QAction* item(QMenu& menu, const char* id) {
    return menu.findChild<QAction*>(QString::fromLatin1(id), Qt::FindDirectChildrenOnly);
}

// The first look-up in the icon theme reads and parses its index files, which cost start-up
// time and most of the heap the tray needed: the items get their icons when the menu is
// first shown. A desktop without an icon theme gets the bundled drawings in the menu's text
// colour; only their normal state is given, so disabled items show them greyed as the style does.
void loadIcons(QMenu& menu) {
    const QColor ink = menu.palette().color(QPalette::Active, QPalette::WindowText);
    const int side = menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu);
    for (QAction* each : menu.actions()) {
        const QString name = each->property(kThemeIconProperty).toString();
        if (name.isEmpty() || !each->icon().isNull()) continue;
        QIcon icon = QIcon::fromTheme(name);
        if (icon.isNull()) {
            const std::string symbol = each->property(SymbolIcons::symbolProperty).toString().toStdString();
            icon = QIcon(SymbolIcons::tinted(symbol, ink, side).pixmap(QSize(side, side)));
        }
        each->setIcon(icon);
    }
}

// An item whose symbol changes takes its new icon when the menu is next shown, or at once when
// it is open.
void setItemIcon(QMenu& menu, QAction& item, ItemIcon icon) {
    if (item.property(kThemeIconProperty).toString() == QLatin1String(icon.themeName)) return;
    item.setProperty(kThemeIconProperty, QString::fromLatin1(icon.themeName));
    item.setProperty(SymbolIcons::symbolProperty, QString::fromLatin1(icon.symbol));
    item.setIcon(QIcon());
    if (menu.isVisible()) loadIcons(menu);
}

constexpr ItemIcon kMicrophoneOn{"audio-input-microphone", "mic.fill"};
constexpr ItemIcon kMicrophoneSilenced{"microphone-sensitivity-muted", "mic.slash"};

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
    // The menu may be open right now: its items change in place, under the user's pointer.
    if (menu_)
        updateMenu(*menu_, context);
    else
        menu_ = makeMenu(context, target);
    if (trayIcon_) {
        trayIcon_->setIcon(QIcon(QPixmap::fromImage(makeIconImage(context.appState))));
        trayIcon_->setToolTip(toolTip(context));
        if (trayIcon_->contextMenu() != menu_.get()) trayIcon_->setContextMenu(menu_.get());
    }
}

void MenuBarManager::iconClicked(QPoint at) {
    if (menu_ && !menu_->isVisible()) menu_->popup(at);
}

std::unique_ptr<QMenu> MenuBarManager::makeMenu(const MenuBarContext& context, MenuActionTarget& target) {
    auto menu = std::make_unique<QMenu>();
    MenuActionTarget* t = &target;

    addItem(*menu, "start", "Start Recording", {"media-record", "record.circle"},
            [t] { t->startRecording(); });
    addItem(*menu, "stop", "Stop Recording", {"media-playback-stop", "stop.circle"},
            [t] { t->stopRecording(); });
    addItem(*menu, "forceStop", "Force-stop Current Recording", {"process-stop", "xmark.circle"},
            [t] { t->forceStopCurrentRecording(); });
    addItem(*menu, "microphone", "Enable Microphone Silence Recording", kMicrophoneSilenced,
            [t] { t->toggleMicrophonePause(); });
    menu->addAction(QString())->setObjectName(QStringLiteral("currentMeeting"));
    addItem(*menu, "disableAutoStop", "Disable Auto-Stop for Current Meeting", {"alarm-symbolic", "timer"},
            [t] { t->disableAutoStopForCurrentMeeting(); });
    menu->addSeparator();
    addItem(*menu, "openDashboard", "Open Dashboard", {"view-sidebar", "sidebar.left"},
            [t] { t->openDashboard(); });
    addItem(*menu, "openTodayFolder", "Open Today Folder", {"folder", "folder"},
            [t] { t->openTodayFolder(); });
    addItem(*menu, "openLogs", "Open Logs", {"utilities-terminal", "terminal"}, [t] { t->openLogs(); });
    addItem(*menu, "about", "About Corvane", {"help-about", "info.circle"}, [t] { t->openAbout(); });
    menu->addSeparator();
    QAction* quit = addItem(*menu, "quit", "Quit", {"application-exit", "power"}, [t] { t->quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* shown = menu.get();
    QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), [shown] { loadIcons(*shown); });
    updateMenu(*menu, context);
    return menu;
}

void MenuBarManager::updateMenu(QMenu& menu, const MenuBarContext& context) {
    const auto& session = context.currentSession;
    const AppState state = context.appState;
    const bool recording = state == AppState::recording;

    item(menu, "start")
        ->setEnabled(offersRecordingStart(state, context.requiredDeviceMissing, context.startingRecording));
    item(menu, "stop")->setEnabled(recording);
    item(menu, "forceStop")->setEnabled(session.has_value());
    const bool paused = session && session->microphonePaused;
    QAction* microphone = item(menu, "microphone");
    microphone->setText(paused ? text("Disable Microphone Silence Recording")
                               : text("Enable Microphone Silence Recording"));
    setItemIcon(menu, *microphone, paused ? kMicrophoneOn : kMicrophoneSilenced);
    microphone->setEnabled(recording);

    const bool autoStops = session && session->source == kCalendarSource && !session->autoStopDisabled;
    QAction* meeting = item(menu, "currentMeeting");
    if (autoStops) {
        // The title is an argument, never the template: a "%" in it stays as it is.
        QString line = text("Current Meeting: %@");
        line.replace(line.indexOf(QStringLiteral("%@")), 2, QString::fromStdString(session->title));
        meeting->setText(line);
    }
    meeting->setEnabled(false);
    meeting->setVisible(autoStops);
    item(menu, "disableAutoStop")->setVisible(autoStops);
}

QString MenuBarManager::toolTip(const MenuBarContext& context) {
    const QString rec = title(context.appState);
    const QString description = accessibilityDescription(context.appState);
    QString tip = rec.isEmpty() ? description : rec + QStringLiteral(" — ") + description;
    // Said in any state until it is back: a recording goes on without it, as the toolbar says,
    // and no new one is offered.
    if (context.microphoneMissing)
        tip += QLatin1Char('\n') + (context.appState == AppState::recording
                                        ? text("No microphone: its track records silence.")
                                        : text("No microphone found: plug one in or choose an input."));
    else if (context.appState == AppState::recording &&
             (context.microphoneWithoutAudio || context.systemAudioWithoutAudio))
        tip += QLatin1Char('\n') + DashboardToolbar::tracksWithoutAudioText(context.microphoneWithoutAudio,
                                                                            context.systemAudioWithoutAudio);
    return tip;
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
            return text("Corvane idle");
        case AppState::needsPermissions:
            return text("Corvane needs permissions");
        case AppState::recording:
            return text("Corvane recording");
        case AppState::processing:
            return text("Corvane processing");
        case AppState::error:
            return text("Corvane error");
    }
    return {};
}

QString MenuBarManager::title(AppState state) {
    return state == AppState::recording ? text("REC") : QString();
}

}  // namespace corvane
