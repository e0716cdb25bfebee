/*
 * Pins the design's colours and fonts to literal values, so a changed shade, size or weight fails
 * with the token's name. Two table-driven tests walk lists of tokens and compare what Qt reports
 * with the expected numbers. The others look at what a table can't show: how a translucent colour
 * blends, which accessors hand out the same object, and how an icon size is rounded. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "support/QtApplication.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"

namespace corvane {
namespace {

// The variable exists for its initialiser: registering here happens before main runs, so the
// environment is set up before the first test. GoogleTest takes ownership of the pointer, so it
// must not be deleted.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

TEST(DesignTokens, ColoursAreTheDesignsEightBitValues) {
    struct Case {
        const char* name;
        const QColor& color;
        QRgb rgba;
    };
    const Case cases[] = {
        {"contentBackground", CVDesign::contentBackground(), qRgba(0xFB, 0xFB, 0xFC, 255)},
        {"chromeBackground", CVDesign::chromeBackground(), qRgba(0xF9, 0xF9, 0xFA, 255)},
        {"cardBackground", CVDesign::cardBackground(), qRgba(255, 255, 255, 240)},
        {"controlBackground", CVDesign::controlBackground(), qRgba(255, 255, 255, 209)},
        {"selectedSidebarBackground", CVDesign::selectedSidebarBackground(), qRgba(0xFF, 0x6A, 0x00, 26)},
        {"primaryText", CVDesign::primaryText(), qRgba(0x1A, 0x1A, 0x1A, 255)},
        {"secondaryText", CVDesign::secondaryText(), qRgba(0x6B, 0x72, 0x80, 255)},
        {"disabledText", CVDesign::disabledText(), qRgba(0xA1, 0xA1, 0xA6, 255)},
        {"accent", CVDesign::accent(), qRgba(0xFF, 0x6A, 0x00, 255)},
        {"red", CVDesign::red(), qRgba(0xDC, 0x26, 0x26, 255)},
        {"green", CVDesign::green(), qRgba(0x16, 0xA3, 0x4A, 255)},
        {"yellow", CVDesign::yellow(), qRgba(0xCA, 0x8A, 0x04, 255)},
        {"hairline", CVDesign::hairline(), qRgba(0, 0, 0, 20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.color.rgba(), c.rgba) << c.name << " is " << qPrintable(c.color.name(QColor::HexArgb));
    // Compares addresses, not colours: two calls must hand out the same object.
    EXPECT_EQ(&CVDesign::accent(), &CVDesign::accent()) << "made once";
}

// The alpha of 26 is 26/255, about 0.102, so the blend lands near green 240 and blue 229 while red
// stays 255. The tolerance of 2 covers the alpha's rounding to eight bits.
TEST(DesignTokens, SelectedSidebarOverWhiteIsTheAccentAtOneTenth) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The painter is a temporary that ends at the semicolon, so painting has finished before the
    // pixel is read.
    QPainter(&image).fillRect(image.rect(), CVDesign::selectedSidebarBackground());
    const QColor seen = image.pixelColor(0, 0);
    EXPECT_NEAR(seen.red(), 255, 2);
    EXPECT_NEAR(seen.green(), 255 - 0.1 * (255 - 0x6A), 2);
    EXPECT_NEAR(seen.blue(), 255 - 0.1 * 255, 2);
}

TEST(DesignTokens, FontsAreSystemFontsAtTheirPixelSizeAndWeight) {
    struct Case {
        const char* name;
        const QFont& font;
        int pixels;
        QFont::Weight weight;
        bool fixed = false;
    };
    const Case cases[] = {
        {"pageTitle", CVTypography::pageTitle(), 24, QFont::DemiBold},
        {"pageSubtitle", CVTypography::pageSubtitle(), 14, QFont::Normal},
        {"cardTitle", CVTypography::cardTitle(), 18, QFont::DemiBold},
        {"body", CVTypography::body(), 14, QFont::Normal},
        {"bodyMedium", CVTypography::bodyMedium(), 14, QFont::Medium},
        {"captionSemibold", CVTypography::captionSemibold(), 12, QFont::DemiBold},
        {"badge", CVTypography::badge(), 10, QFont::DemiBold},
        {"tooltip", CVTypography::tooltip(), 11, QFont::Medium},
        {"mono", CVTypography::mono(), 13, QFont::Normal, true},
        {"iconHero", CVTypography::iconHero(), 38, QFont::Light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.font.pixelSize(), c.pixels) << c.name;
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
        // QFontInfo describes the font the system really matched, while QFont would only repeat
        // what was asked for.
        EXPECT_EQ(QFontInfo(c.font).fixedPitch(), c.fixed) << c.name;
    }
}

TEST(DesignTokens, AliasesShareTheirFontEvenWhenReadFirst) {
    // The alias is read before the font it stands for, so it can't depend on the other accessor
    // having run first.
    const QFont& section = CVTypography::sectionTitle();
    EXPECT_EQ(&section, &CVTypography::cardTitle());
    const QFont& log = CVTypography::logMono();
    EXPECT_EQ(&log, &CVTypography::mono());
    EXPECT_NE(&CVTypography::body(), &CVTypography::field()) << "equal values, separate tokens";
}

TEST(DesignTokens, IconFontScalesWithItsBadge) {
    // The factor is 0.42 of the badge's side, rounded to the nearest pixel: 17.64 becomes 18,
    // where cutting off the fraction would give 17. A side of 0 is raised to 1, because QFont
    // refuses a pixel size of zero.
    EXPECT_EQ(CVTypography::icon(42).pixelSize(), 18);  // 17.64
    EXPECT_EQ(CVTypography::icon(38).pixelSize(), 16);  // 15.96
    EXPECT_EQ(CVTypography::icon(34).pixelSize(), 14);  // 14.28
    EXPECT_EQ(CVTypography::icon(100).pixelSize(), 42);
    EXPECT_EQ(CVTypography::icon(0).pixelSize(), 1) << "the smallest size Qt draws";
    EXPECT_EQ(CVTypography::icon(42).weight(), QFont::Medium);
}

}  // namespace
}  // namespace corvane
