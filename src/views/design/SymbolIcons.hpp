#pragma once
#include <QColor>
#include <QIcon>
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
};

}  // namespace corvane
