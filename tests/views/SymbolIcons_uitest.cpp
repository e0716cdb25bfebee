/*
 * Follows a symbol from its name through the bundled SVG to the pixels a widget paints. The first
 * tests check the lookup, for listed symbols and unknown ones; the later ones render tinted icons
 * or apply them to widgets and read back pixels and properties. Pixmaps and widgets need a running
 * Qt application, which the registered environment is there to supply.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "support/QtApplication.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {
namespace {

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

TEST(SymbolIcons, EverySymbolHasABundledIconThatDraws) {
    (void)SymbolIcons::icon("gearshape");  // brings the bundled resource in
    for (const std::string_view symbol : SymbolIcons::symbols()) {
        const std::string_view name = SymbolIcons::freedesktopName(symbol);
        // Fatal, because an empty name would make the path ":/corvane/icons/.svg" and the checks
        // below would say nothing about the symbol.
        ASSERT_FALSE(name.empty()) << symbol;
        const QString path =
            QStringLiteral(":/corvane/icons/%1.svg").arg(QString::fromUtf8(name.data(), name.size()));
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
        EXPECT_FALSE(QIcon(path).pixmap(16, 16).isNull()) << qPrintable(path);
    }
}

TEST(SymbolIcons, UnknownSymbolsHaveNoIcon) {
    EXPECT_TRUE(SymbolIcons::freedesktopName("no.such.symbol").empty());
    EXPECT_TRUE(SymbolIcons::icon("no.such.symbol").isNull());
    EXPECT_TRUE(SymbolIcons::icon("").isNull());
}

TEST(SymbolIcons, TintedIconsAreDrawnInTheirColourOnly) {
    const QColor orange(255, 106, 0);
    const QImage image = SymbolIcons::tinted("record.circle", orange, 16).pixmap(16, 16).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Partly covered edge pixels are skipped: their colour can be rounded when alpha is
            // premultiplied, so only full alpha compares exactly.
            if (pixel.alpha() < 255) continue;
            ++opaque;
            EXPECT_EQ(pixel.rgb(), orange.rgb()) << x << "," << y;
        }
    // Without this count a blank image would pass, as the loop would have compared nothing.
    EXPECT_GT(opaque, 20) << "the record symbol is a filled dot";
}

TEST(SymbolIcons, WidgetsKeepTheirSymbolAndColourAsProperties) {
    QToolButton button;
    SymbolIcons::apply(button, "mic.slash", Qt::red, 14);
    EXPECT_EQ(button.property(SymbolIcons::symbolProperty).toString(), "mic.slash");
    EXPECT_EQ(button.property(SymbolIcons::colorProperty).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(button.iconSize(), QSize(14, 14));
    QLabel label;
    SymbolIcons::apply(label, "terminal", Qt::black, 16);
    EXPECT_EQ(label.property(SymbolIcons::symbolProperty).toString(), "terminal");
    EXPECT_FALSE(label.pixmap().isNull());
}

// A disabled button shows its icon faded like its text, not in the enabled colour.
TEST(SymbolIcons, ADisabledButtonDrawsItsIconFaded) {
    QPushButton button;
    SymbolIcons::apply(button, "minus", CVDesign::primaryText(), 14);
    button.setFixedSize(42, 24);
    button.show();
    const auto darkest = [&button] {
        const QImage image = button.grab().toImage();
        int darkest = 255;
        // Samples x 12 to 29 and y 6 to 17 of the 42 by 24 button, keeping its frame out of the
        // minimum.
        for (int y = 6; y < 18; ++y)
            for (int x = 12; x < 30; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    const int enabled = darkest();
    EXPECT_LT(enabled, 100) << "the enabled minus is dark";
    button.setEnabled(false);
    // Higher grey is lighter: were the disabled text 160, a darkest pixel of 152 would pass and
    // 151 fail.
    EXPECT_GE(darkest(), qGray(CVDesign::disabledText().rgb()) - 8) << "as dark as when enabled: " << enabled;
}

}  // namespace
}  // namespace corvane
