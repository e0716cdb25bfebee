#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "support/QtApplication.hpp"
#include "views/components/GridRow.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/components/LogBox.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/SectionCard.hpp"
#include "views/components/SettingsActionButton.hpp"
#include "views/components/SettingsReadOnlyField.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsGroup.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

QString manyLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines.join('\n');
}

TEST(SectionCard, PadsItsContentAndDrawsATitleOnlyWhenGiven) {
    SectionCard untitled;
    EXPECT_EQ(untitled.titleLabel(), nullptr);
    EXPECT_EQ(untitled.contentLayout()->count(), 0) << "no empty line above the content";
    EXPECT_EQ(untitled.contentLayout()->contentsMargins(), QMargins(14, 14, 14, 14));
    EXPECT_EQ(untitled.contentLayout()->spacing(), 10);
    EXPECT_EQ(untitled.radius(), 12);

    SectionCard titled(QStringLiteral("<b>Logs</b>"));
    ASSERT_NE(titled.titleLabel(), nullptr);
    EXPECT_EQ(titled.titleLabel()->textFormat(), Qt::PlainText);
}

// What a widget was asked to paint since the last clear.
class PaintedRegion : public QObject {
  public:
    explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
    QRegion region;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The live meters repaint a small part of their card four times a second: that part alone is
// painted again, while the card keeps the shadow a drop-shadow effect would give it.
TEST(SectionCard, ARepaintInsideItPaintsOnlyThatPartAndItsShadowIsTheEffectsShadow) {
    QWidget host;
    host.resize(380, 240);
    auto* card = new SectionCard(QStringLiteral("Current Activity"), &host);
    card->setGeometry(30, 24, 300, 150);
    auto* meter = new QWidget(card);
    meter->setGeometry(40, 60, 60, 20);
    PaintedRegion painted(*card);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));

    painted.region = {};
    meter->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(painted.region.boundingRect(), meter->geometry()) << "not the whole card";

    // The same card under the effect, drawn side by side.
    QWidget reference;
    reference.resize(host.size());
    auto* box = new RoundedBox(&reference);
    box->setFill(CVDesign::cardBackground());
    box->setRadius(SectionCard::cornerRadius);
    box->setGeometry(card->geometry());
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setColor(CVDesign::black(0.05));
    effect->setBlurRadius(10);
    effect->setOffset(0, 3);
    box->setGraphicsEffect(effect);
    delete card->titleLabel();
    const QImage ours = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage theirs = reference.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = theirs.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 1);
    const QColor background = ours.pixelColor(5, 5);
    for (const QImage* image : {&ours, &theirs})
        EXPECT_LT(image->pixelColor(180, card->geometry().bottom() + 4).lightness(), background.lightness())
            << "a shadow below the card";

    // The shadow follows the card and goes with it.
    QPointer<QWidget> shadow = card->shadow();
    ASSERT_NE(shadow, nullptr);
    card->move(20, 30);
    EXPECT_EQ(shadow->geometry(), card->geometry().adjusted(-16, -16, 16, 16));
    card->hide();
    EXPECT_FALSE(shadow->isVisible());
    card->show();
    EXPECT_TRUE(shadow->isVisible());
    delete card;
    EXPECT_EQ(shadow, nullptr);
}

TEST(GridRow, KeepsTheLabelColumnAndShowsOutsideTextAsItIs) {
    const QString hostile =
        QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\"> and a value long enough to wrap");
    QWidget host;
    auto* row = new GridRow("Title", hostile, &host);
    host.resize(360, 100);
    row->resize(360, row->heightForWidth(360) > 0 ? row->heightForWidth(360) : 60);
    host.show();
    EXPECT_EQ(row->labelView()->width(), 150);
    EXPECT_EQ(row->valueView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->valueView()->text(), hostile);
    EXPECT_TRUE(row->valueView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GE(row->minimumHeight(), 22);
}

TEST(SettingsReadOnlyField, OnlyTheDashCannotBeCopied) {
    struct Case {
        QString value;
        bool copyable;
    };
    const Case cases[] = {
        {QStringLiteral("\u2014"), false}, {QString(), true}, {"http://127.0.0.1:47823", true}};
    for (const Case& c : cases) {
        SettingsReadOnlyField field(c.value);
        EXPECT_EQ(field.copyButton()->isEnabled(), c.copyable) << qPrintable(c.value);
        EXPECT_EQ(field.copyButton()->property(SymbolIcons::symbolProperty).toString(), "doc.on.doc");
        EXPECT_FALSE(field.copyButton()->accessibleName().isEmpty());
    }
    SettingsReadOnlyField field("key");
    QSignalSpy copied(&field, &SettingsReadOnlyField::copyRequested);
    field.copyButton()->click();
    EXPECT_EQ(copied.count(), 1);
}

TEST(SettingsReadOnlyField, ALongValueStaysOnOneLineCutInTheMiddle) {
    const QString value =
        QStringLiteral("cv_") + QString("0123456789abcdef").repeated(8) + QStringLiteral("_end");
    SettingsReadOnlyField field(value);
    field.resize(300, 38);
    field.show();
    EXPECT_EQ(field.height(), 38);
    const QString shown = field.displayedText();
    EXPECT_TRUE(shown.startsWith("cv_")) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith("_end")) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
}

TEST(SettingsSpacing, TheSummaryTabIsTighter) {
    SettingsGroup group("Provider");
    LabeledField field("Model", std::nullopt, new QLabel("x"));
    EXPECT_EQ(group.spacing(), 10);
    EXPECT_EQ(field.spacing(), 4);
    group.setSettingsCategory(SettingsCategory::transcription);
    field.setSettingsCategory(SettingsCategory::transcription);
    EXPECT_EQ(group.spacing(), 14);
    EXPECT_EQ(field.spacing(), 6);
    EXPECT_EQ(field.helpIcon(), nullptr);
    LabeledField helped("Port", QStringLiteral("Loopback only."), new QLabel("x"));
    ASSERT_NE(helped.helpIcon(), nullptr);
    EXPECT_EQ(helped.helpIcon()->text(), "Loopback only.");
}

TEST(SettingsToggleRow, PlainAndDetailedRows) {
    SettingsToggleRow row("Enable local HTTP API", QStringLiteral("Loopback only."), true);
    row.show();
    EXPECT_GE(row.height(), 38);
    EXPECT_TRUE(row.isOn());
    EXPECT_EQ(row.checkBox()->accessibleName(), "Enable local HTTP API");
    ASSERT_NE(row.helpIcon(), nullptr);
    EXPECT_EQ(row.layout()->contentsMargins().left(), 12);
    QSignalSpy toggled(&row, &SettingsToggleRow::toggled);
    row.checkBox()->click();
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_FALSE(row.isOn());

    const QString detail = QString("Detail that wraps. ").repeated(12);
    SettingsToggleRow detailed("Voice processing", detail, std::nullopt, false);
    detailed.resize(300, detailed.heightForWidth(300));
    detailed.show();
    EXPECT_EQ(detailed.helpIcon(), nullptr);
    EXPECT_EQ(detailed.layout()->contentsMargins(), QMargins(12, 10, 12, 10));
    EXPECT_TRUE(detailed.detailLabel()->wordWrap());
    EXPECT_EQ(detailed.detailLabel()->text(), detail);
}

TEST(SettingsActionButton, IsThirtyEightHighWithSixteenAside) {
    SettingsActionButton button("Export Config");
    EXPECT_EQ(button.height(), 38);
    // The text's width rounded up, the measure its drawing uses, and 16 on each side.
    EXPECT_EQ(button.sizeHint().width(), TextFit::width(button.fontMetrics(), "Export Config") + 32);
    EXPECT_EQ(button.accessibleName(), "Export Config");
}

class LogBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box.resize(400, 220);
        box.show();
    }
    QScrollBar* bar() { return box.textView()->verticalScrollBar(); }
    LogBox box;
};

TEST_F(LogBoxTest, FollowsTheEndWhileAutoScrollIsOn) {
    box.setText(manyLines(200));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_GT(bar()->maximum(), 0);
    box.setText(manyLines(300));
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(LogBoxTest, WithAutoScrollOffNewTextKeepsTheReadersPlace) {
    box.setAutoScrollEnabled(false);
    box.setText(manyLines(200));
    bar()->setValue(40);
    box.setText(manyLines(300));
    EXPECT_EQ(bar()->value(), 40);
    box.setAutoScrollEnabled(true);
    EXPECT_EQ(bar()->value(), bar()->maximum()) << "switching it back on jumps to the end";
}

TEST_F(LogBoxTest, TheSameTextIsNotSetAgain) {
    box.setAutoScrollEnabled(false);
    box.setText(manyLines(200));
    QTextCursor selection = box.textView()->textCursor();
    selection.setPosition(5);
    selection.setPosition(12, QTextCursor::KeepAnchor);
    box.textView()->setTextCursor(selection);
    bar()->setValue(40);
    QSignalSpy changed(box.textView(), &QPlainTextEdit::textChanged);
    box.setText(manyLines(200));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box.textView()->textCursor().selectedText(), selection.selectedText());
    EXPECT_EQ(bar()->value(), 40);
}

TEST_F(LogBoxTest, HoldsItsHeightBetweenItsBounds) {
    EXPECT_EQ(box.minimumHeight(), 220);
    EXPECT_EQ(box.maximumHeight(), 320);
    EXPECT_EQ(box.textView()->font(), CVTypography::logMono());
}

TEST(DashboardFormatters, DurationsDropLeadingZeroUnitsOnly) {
    const std::pair<double, const char*> cases[] = {{65, "1m 5s"},  {3600, "1h 0m 0s"}, {0, "0s"},
                                                    {59.9, "59s"},  {3725, "1h 2m 5s"}, {-4, "0s"},
                                                    {600, "10m 0s"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DashboardFormatters::duration(seconds).toStdString(), text) << seconds;
}

}  // namespace
}  // namespace corvane
