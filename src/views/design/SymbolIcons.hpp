#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>
#include <vector>

class QAbstractButton;
class QLabel;

namespace corvane {

// The views name their icons by symbol names of their own ("gearshape", "record.circle"). This is
// the one place those names meet the desktop: each maps to a freedesktop icon name, looked up in
// the desktop's icon theme and else in the bundled Adwaita copies, and is drawn in one colour
// like a glyph. Every widget keeps its symbol name in the dynamic property "symbol" (and the
// colour in "symbolColor"), so tests check icons without reading pixels.
struct SymbolIcons {
    SymbolIcons() = delete;

    static constexpr const char* symbolProperty = "symbol";
    static constexpr const char* colorProperty = "symbolColor";
    // The badge drawn on the symbol ("exclamationmark"), empty for none, and its colour.
    static constexpr const char* badgeProperty = "symbolBadge";
    static constexpr const char* badgeColorProperty = "symbolBadgeColor";

    // The freedesktop icon name for a symbol name; empty for a symbol nobody mapped.
    static std::string_view freedesktopName(std::string_view symbol);
    // Every mapped symbol name, in the map's order.
    static std::vector<std::string_view> symbols();
    // The theme's icon, else the bundled one; a null icon for an unmapped symbol.
    static QIcon icon(std::string_view symbol);
    // The icon drawn in one colour at a square size in device-independent pixels.
    static QIcon tinted(std::string_view symbol, const QColor& color, int size);

    // Sets the button's icon, icon size and the two properties.
    static void apply(QAbstractButton& button, std::string_view symbol, const QColor& color, int size);
    // The same for a label that shows only the icon.
    static void apply(QLabel& label, std::string_view symbol, const QColor& color, int size);
    // The symbol with an exclamation mark on a disc of `badgeColor` over its lower right corner,
    // parted from it by a ring of clear space: a state that holds with a reservation. Its shape
    // tells it from the warning triangle in any colour vision. The symbol keeps its size and its
    // centre; the badge reaches a quarter of it beyond.
    static QPixmap withWarningBadge(std::string_view symbol, const QColor& color, const QColor& badgeColor,
                                    int size);
    // Shows it on the label, with the badge's two properties besides the symbol's.
    static void applyWithWarningBadge(QLabel& label, std::string_view symbol, const QColor& color,
                                      const QColor& badgeColor, int size);
};

}  // namespace corvane
