/*
 * Builds the fonts behind the type styles, all of them through one helper that takes the system's
 * general or fixed-pitch font and overrides its size and weight. The named styles each hand out a
 * reference to a constant font that lives until the program ends, so callers may keep the
 * reference. Only the sized icon font is computed per call and returned by value. A
 * QGuiApplication must exist before the first read, because Qt's font database depends on it.
 */
#include "views/design/CVTypography.hpp"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// The type styles' weights on the OpenType scale Qt uses; a family without a face of that weight
// (DejaVu has book and bold) is matched to its nearest face by fontconfig.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal,
                 QFontDatabase::SystemFont kind = QFontDatabase::GeneralFont) {
    // Starting from the system font keeps the user's family; the next two calls replace just its
    // size and weight. A pixel size also overrides the point size the system font came with.
    QFont font = QFontDatabase::systemFont(kind);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

const QFont& CVTypography::pageTitle() {
    // A function-local static is initialized on the first call, even with several threads, and so
    // not before the application object exists. A later change of the system font doesn't reach
    // it.
    static const QFont font = systemFont(24, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::pageSubtitle() {
    static const QFont font = systemFont(14);
    return font;
}

const QFont& CVTypography::cardTitle() {
    static const QFont font = systemFont(18, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::sectionTitle() {
    // Returns the same object, not an equal copy, so a change to the card title changes this style
    // too.
    return cardTitle();
}

const QFont& CVTypography::itemTitle() {
    static const QFont font = systemFont(14, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::body() {
    static const QFont font = systemFont(14);
    return font;
}

const QFont& CVTypography::bodyMedium() {
    static const QFont font = systemFont(14, QFont::Medium);
    return font;
}

const QFont& CVTypography::bodySemibold() {
    static const QFont font = systemFont(14, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::field() {
    static const QFont font = systemFont(14);
    return font;
}

const QFont& CVTypography::fieldSemibold() {
    static const QFont font = systemFont(14, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::caption() {
    static const QFont font = systemFont(12);
    return font;
}

const QFont& CVTypography::captionMedium() {
    static const QFont font = systemFont(12, QFont::Medium);
    return font;
}

const QFont& CVTypography::captionSemibold() {
    static const QFont font = systemFont(12, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::badge() {
    static const QFont font = systemFont(10, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::tooltip() {
    static const QFont font = systemFont(11, QFont::Medium);
    return font;
}

const QFont& CVTypography::mono() {
    static const QFont font = systemFont(13, QFont::Normal, QFontDatabase::FixedFont);
    return font;
}

const QFont& CVTypography::logMono() {
    return mono();
}

const QFont& CVTypography::iconTiny() {
    static const QFont font = systemFont(10, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::iconSmall() {
    static const QFont font = systemFont(11, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::iconMedium() {
    static const QFont font = systemFont(20, QFont::DemiBold);
    return font;
}

const QFont& CVTypography::iconLarge() {
    static const QFont font = systemFont(32, QFont::Light);
    return font;
}

const QFont& CVTypography::iconHero() {
    static const QFont font = systemFont(38, QFont::Light);
    return font;
}

QFont CVTypography::icon(double inContainer) {
    // A badge of side 40 gives 16.8 and so 17 pixels; a side of 1 gives 0.42, which rounds to 0
    // and is raised to 1.
    const double size = inContainer * 0.42;
    // Qt refuses a pixel size below 1; NaN and negatives end up there too.
    const int pixels = std::isfinite(size) ? std::max(1, static_cast<int>(std::lround(size))) : 1;
    return systemFont(pixels, QFont::Medium);
}

}  // namespace corvane
