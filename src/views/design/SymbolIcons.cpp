/*
 * Turns symbol names into icons and pixmaps for buttons and labels. A name is mapped to a
 * freedesktop name, loaded from the theme or the bundled resource, recoloured through its alpha
 * and cached; the apply functions then put the result on a widget and record the request in its
 * dynamic properties. The badge variant composes its own pixmap on top of a tinted icon. The cache
 * is one unlocked static table shared by all callers, so tinting belongs on the GUI thread.
 */
#include "views/design/SymbolIcons.hpp"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <utility>

#include "views/design/CVDesign.hpp"

// Outside the namespace: the resource's initializer is a global function. The library is static,
// so nothing would pull the bundled icons in without this call.
static void initializeBundledSymbols() {
    Q_INIT_RESOURCE(symbols);
}

namespace corvane {
namespace {

// Later panes add their symbols here; the bundled copy must exist under the same name.
constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
    {"waveform.path.ecg", "multimedia-volume-control-symbolic"},
    {"list.bullet.rectangle", "view-list-bullet-symbolic"},
    {"calendar.badge.clock", "appointment-soon-symbolic"},
    {"bell.badge", "preferences-system-notifications-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"lock.shield", "security-high-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"waveform", "audio-x-generic-symbolic"},
    {"app.badge", "application-x-executable-symbolic"},
    {"bolt.badge.automatic", "thunderbolt-symbolic"},
    {"record.circle", "media-record-symbolic"},
    {"stop.circle", "media-playback-stop-symbolic"},
    {"hourglass", "content-loading-symbolic"},
    {"mic.slash", "microphone-disabled-symbolic"},
    {"mic.fill", "audio-input-microphone-symbolic"},
    {"xmark.circle", "process-stop-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"questionmark.circle", "help-faq-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"bell", "preferences-system-notifications-symbolic"},
    {"bell.slash", "notifications-disabled-symbolic"},
    {"timer", "alarm-symbolic"},
    {"exclamationmark.octagon", "dialog-error-symbolic"},
    {"person.crop.circle.badge.exclamationmark", "user-not-tracked-symbolic"},
    {"lock.trianglebadge.exclamationmark", "security-low-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"clock", "preferences-system-time-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"circle", "radio-symbolic"},
    {"doc.plaintext", "x-office-document-symbolic"},
    {"folder", "folder-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"link", "insert-link-symbolic"},
    {"speaker.wave.2", "audio-speakers-symbolic"},
    {"mic", "audio-input-microphone-symbolic"},
    {"pause.circle", "media-playback-pause-symbolic"},
    {"play.circle", "media-playback-start-symbolic"},
    {"plus", "list-add-symbolic"},
    {"minus", "list-remove-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"exclamationmark.shield", "security-medium-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"square.and.arrow.down", "document-open-symbolic"},
    {"square.and.arrow.up", "document-send-symbolic"},
    {"questionmark.square", "dialog-question-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"network", "network-workgroup-symbolic"},
    {"desktopcomputer", "computer-symbolic"},
    {"shield.lefthalf.filled", "security-medium-symbolic"},
    {"shield.checkerboard", "channel-secure-symbolic"},
    {"shield", "security-high-symbolic"},
    {"display", "video-display-symbolic"},
    {"exclamationmark.circle", "dialog-warning-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"power", "application-exit-symbolic"},
};

// Writes all four properties each time. A plain icon set on a widget that showed a badge before
// therefore resets the badge name to empty and its colour to an invalid one, leaving no stale
// state behind.
void setProperties(QObject& object, std::string_view symbol, const QColor& color,
                   const QString& badge = QString(), const QColor& badgeColor = QColor()) {
    object.setProperty(SymbolIcons::symbolProperty,
                       QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    object.setProperty(SymbolIcons::colorProperty, color);
    object.setProperty(SymbolIcons::badgeProperty, badge);
    object.setProperty(SymbolIcons::badgeColorProperty, badgeColor);
}

}  // namespace

// A linear scan that returns the first match, so symbol names must be unique in the table, while
// several symbols may share one icon name. The returned view points into string literals and stays
// valid for the whole run.
std::string_view SymbolIcons::freedesktopName(std::string_view symbol) {
    for (const auto& [name, freedesktop] : kSymbols)
        if (name == symbol) return freedesktop;
    return {};
}

std::vector<std::string_view> SymbolIcons::symbols() {
    std::vector<std::string_view> names;
    for (const auto& [name, freedesktop] : kSymbols) names.push_back(name);
    return names;
}

QIcon SymbolIcons::icon(std::string_view symbol) {
    // The comma expression registers the resource once, on the first call, before the fallback
    // path below is looked up.
    static const bool initialized = (initializeBundledSymbols(), true);
    (void)initialized;
    const std::string_view name = freedesktopName(symbol);
    if (name.empty()) return {};
    const QString themeName = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // "gearshape" becomes "emblem-system-symbolic": the theme is asked for that name, and
    // ":/corvane/icons/emblem-system-symbolic.svg" is the fallback when the theme has none.
    return QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/corvane/icons/%1.svg").arg(themeName)));
}

QIcon SymbolIcons::tinted(std::string_view symbol, const QColor& color, int size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Drawing an SVG costs far more than the rest of a row; a table asks for the same few icons
    // hundreds of times. Views use them on the GUI thread only.
    static QHash<QString, QIcon> cache;
    // Opaque black "bell" at size 16 and ratio 2 gives "bell|4278190080|16|2". The colour goes in
    // with its alpha, and the ratio keeps a pixmap drawn for one scale from being reused at
    // another.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())))
                            .arg(color.rgba())
                            .arg(size)
                            .arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.cend()) return *found;
    const QIcon source = icon(symbol);
    // An unmapped symbol or a size of zero or less yields a null icon, which isn't stored in the
    // cache.
    if (source.isNull() || size <= 0) return {};
    const QPixmap shape = source.pixmap(QSize(size, size), ratio);
    // Symbolic icons are one-colour shapes whose alpha is the drawing; keep it, change the colour.
    const auto painted = [&shape](const QColor& tint) {
        // The copy shares its pixels until the painter opens on it, which detaches it. The shape
        // stays untouched for the second tint.
        QPixmap pixmap = shape;
        QPainter painter(&pixmap);
        // SourceIn keeps the fill only where the pixmap already has alpha, in proportion to it, so
        // smooth edges survive the recolouring.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        return pixmap;
    };
    const QPixmap pixmap = painted(color);
    QIcon result;
    result.addPixmap(pixmap, QIcon::Normal);
    // A disabled control's icon fades like its text.
    result.addPixmap(painted(CVDesign::disabledText()), QIcon::Disabled);
    // Active and Selected are given outright, so a hovered or selected item shows the requested
    // colour and not a variant derived by the style.
    result.addPixmap(pixmap, QIcon::Active);
    result.addPixmap(pixmap, QIcon::Selected);
    cache.insert(key, result);
    return result;
}

void SymbolIcons::apply(QAbstractButton& button, std::string_view symbol, const QColor& color, int size) {
    button.setIcon(tinted(symbol, color, size));
    // Without this the button would draw at its style's default icon size, whatever size was
    // tinted.
    button.setIconSize(QSize(size, size));
    setProperties(button, symbol, color);
}

void SymbolIcons::apply(QLabel& label, std::string_view symbol, const QColor& color, int size) {
    const QIcon icon = tinted(symbol, color, size);
    // A null icon sets an empty pixmap, which clears the picture an earlier call left on the
    // label.
    label.setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size)));
    setProperties(label, symbol, color);
}

QPixmap SymbolIcons::withWarningBadge(std::string_view symbol, const QColor& color, const QColor& badgeColor,
                                      int size) {
    const QIcon base = tinted(symbol, color, size);
    if (base.isNull()) return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // For size 16 the reach is 4 and the canvas side 24, so the symbol spans 4 to 20 in both
    // directions. The margin is added on all four sides, though the badge needs it on two, to keep
    // the symbol centred.
    const qreal reach = size / 4.0;
    const qreal side = size + 2 * reach;
    // Allocated in device pixels, 48 by 48 for a side of 24 at ratio 2. The ratio set on the
    // pixmap next lets all drawing below use device-independent coordinates.
    QPixmap pixmap(QSize(qRound(side * ratio), qRound(side * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(QPointF(reach, reach), base.pixmap(QSize(size, size), ratio));
    const qreal diameter = size * 0.64;
    // The disc touches the canvas's lower right corner: at size 16 its diameter is 10.24 and it
    // spans 13.76 to 24.
    const QRectF disc(side - diameter, side - diameter, diameter, diameter);
    // A tenth of the size, 1.6 at size 16, but at least 1 so that the gap stays visible on small
    // icons.
    const qreal ring = std::max(1.0, size / 10.0);
    painter.setPen(Qt::NoPen);
    // Clear erases whatever the ellipse covers, and the brush colour doesn't matter. The hole must
    // be cut after the symbol and before the disc, and the mode set back to SourceOver, or the
    // badge itself would be erased.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::black);
    painter.drawEllipse(disc.adjusted(-ring, -ring, ring, ring));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(badgeColor);
    painter.drawEllipse(disc);
    // The exclamation mark: a bar and a dot, in white.
    painter.setBrush(Qt::white);
    const qreal stroke = diameter * 0.16;
    // Centres the bar on the disc; the dot uses the same left edge and width, so both stay
    // aligned.
    const qreal x = disc.center().x() - stroke / 2;
    painter.drawRoundedRect(QRectF(x, disc.top() + diameter * 0.2, stroke, diameter * 0.38), stroke / 2,
                            stroke / 2);
    painter.drawEllipse(QRectF(x, disc.top() + diameter * 0.66, stroke, stroke));
    return pixmap;
}

void SymbolIcons::applyWithWarningBadge(QLabel& label, std::string_view symbol, const QColor& color,
                                        const QColor& badgeColor, int size) {
    label.setPixmap(withWarningBadge(symbol, color, badgeColor, size));
    // The properties are written even when the pixmap is null, so they tell what was asked for,
    // not what was drawn.
    setProperties(label, symbol, color, QStringLiteral("exclamationmark"), badgeColor);
}

}  // namespace corvane
