/*
 * Builds the layout components as real widgets and checks their geometry, text and signals, along
 * with the overflow and overlap finders that some of these tests rely on. Most tests follow one
 * path: create a widget, give it a size, let Qt handle the posted layout and paint events, then
 * read the result. Geometry read before those events have run may be stale, hence the waits and
 * processEvents calls. The log box tests share a fixture, and the remaining ones build what they
 * need locally.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/QtApplication.hpp"
#include "support/WidgetOverflows.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/GridRow.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/components/LogBox.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/SectionCard.hpp"
#include "views/components/SettingsActionButton.hpp"
#include "views/components/SettingsReadOnlyField.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/WrappingRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsGroup.hpp"

namespace corvane {
namespace {

// The unnamed namespace gives this constant internal linkage, so the same name in other test
// sources does not clash.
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

    // The tags must show up as typed characters. QLabel's default format guesses, and would take
    // this string for rich text and draw it bold.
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
    // Adds up the regions of successive paint events, in the watched widget's own coordinates.
    // Returning false lets the event go on, so the widget still paints itself.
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
    // Showing the window paints the card in full. That first paint has to arrive before the region
    // is cleared, or it would be counted as part of the meter's repaint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));

    painted.region = {};
    meter->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
    // The wait above ends at the first paint event. This pause gives a later, larger one time to
    // arrive and spoil the check.
    QTest::qWait(50);
    EXPECT_EQ(painted.region.boundingRect(), meter->geometry()) << "not the whole card";

    // A repaint inside the straight part fills it as the whole card's painting does.
    const QRect inside(40, 60, 60, 20);
    QImage whole(card->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    // Leaving out DrawChildren renders the card's own painting without its title and meter.
    card->render(&whole, QPoint(), QRegion(card->rect()), QWidget::DrawWindowBackground);
    QImage part(card->size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    // The offset is where the region's top left corner lands in the image. Passing the same corner
    // keeps both images in the same coordinates, so their pixels can be compared one to one.
    card->render(&part, inside.topLeft(), QRegion(inside), QWidget::DrawWindowBackground);
    // QRect's bottom and right are the last pixels inside it, hence the inclusive bounds: rows 60
    // to 79 and columns 40 to 99.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y)) << x << "," << y;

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
    // The reference box has no title, so the card's must go before the two pictures are compared.
    // The meter can stay, since a plain QWidget child draws nothing of its own.
    delete card->titleLabel();
    const QImage ours = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage theirs = reference.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = theirs.pixel(x, y);
            // Keeps the largest difference found in a colour channel anywhere in the picture. A
            // single stray pixel thus fails the test, while a rounding step of 1 passes.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 1);
    // The shadow widget reaches 16 px beyond the card, so it starts at 14,8 and the pixel at 5,5
    // shows bare background. The sample below is at the card's middle, x 30 + 150 = 180, and 4 px
    // under its last row.
    const QColor background = ours.pixelColor(5, 5);
    for (const QImage* image : {&ours, &theirs})
        EXPECT_LT(image->pixelColor(180, card->geometry().bottom() + 4).lightness(), background.lightness())
            << "a shadow below the card";

    // The shadow follows the card and goes with it.
    QPointer<QWidget> shadow = card->shadow();
    // QPointer turns null when its widget is destroyed, which lets the last check see that
    // deleting the card deleted the shadow too.
    ASSERT_NE(shadow, nullptr);
    card->move(20, 30);
    // The card is now at 20,30 with 300x150, so the shadow must be at 4,14 with 332x182.
    EXPECT_EQ(shadow->geometry(), card->geometry().adjusted(-16, -16, 16, 16));
    card->hide();
    EXPECT_FALSE(shadow->isVisible());
    card->show();
    EXPECT_TRUE(shadow->isVisible());
    delete card;
    EXPECT_EQ(shadow, nullptr);
}

// The screenshot check's overflow finder: a child past its parent's edge is reported with the side
// and the amount; a scroll area's content is not along a direction the area scrolls, but is along
// one it never scrolls; a widget that says so overflows on purpose.
TEST(WidgetOverflows, ReportsAChildPastItsParentsEdgeButNotScrolledContent) {
    QWidget root;
    root.resize(300, 200);
    auto* card = new QWidget(&root);
    card->setGeometry(10, 10, 200, 100);
    auto* wide = new QWidget(card);
    wide->setObjectName(QStringLiteral("wide"));
    // Ends at 150 + 80 = 230 in a parent 200 wide, which is the 30 px expected in the report.
    wide->setGeometry(150, 10, 80, 20);
    auto* shadow = new QWidget(card);
    shadow->setGeometry(-4, -4, 208, 108);
    // This child runs 4 px past its parent on all four sides. Without the property it would be
    // reported as well.
    shadow->setProperty("overflowOnPurpose", true);
    auto* scroll = new QScrollArea(&root);
    scroll->setGeometry(10, 120, 200, 60);
    // Switching the horizontal bar off is what makes sideways excess count as cut off. The
    // vertical policy is left alone, so the content's height of 400 in a 60 px area is not
    // reported.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    content->resize(180, 400);
    scroll->setWidget(content);
    root.show();
    QCoreApplication::processEvents();

    QStringList found = test::widgetOverflows(root);
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(found[0], "QWidget \"wide\" at 150,10 80x20 runs 30 px past the right of QWidget (200x100)");

    // Wider than a viewport that never scrolls sideways: cut, so reported; taller is scrolled to.
    content->resize(260, 400);
    found = test::widgetOverflows(root);
    ASSERT_EQ(found.size(), 2) << found.join(QLatin1Char('\n')).toStdString();
    // The number of pixels is left open, because the viewport's width depends on the frame and
    // scroll bar the style draws.
    EXPECT_TRUE(found[1].startsWith("QWidget \"content\" at 0,0 260x400 runs ")) << found[1].toStdString();
    EXPECT_FALSE(found[1].contains("bottom")) << found[1].toStdString();
    wide->hide();
    // With 150 the content fits the viewport again, and the hidden child no longer counts, so
    // nothing is left to report.
    content->resize(150, 400);
    EXPECT_TRUE(test::widgetOverflows(root).isEmpty());
}

// A layout given less height than its widgets need puts them onto each other (a message drawn over
// a list's last row): reported; widgets one layout places apart, or that no layout places, are not.
TEST(WidgetOverflows, ReportsWidgetsALayoutSqueezesOntoEachOther) {
    QWidget root;
    // An explicit minimum replaces the one the layout would set on its window. Without it the
    // window would refuse to become lower than its widgets need, and the squeeze below could not
    // happen.
    root.setMinimumSize(1, 1);
    auto* column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("list"));
    list->setFixedHeight(120);
    auto* message = new QWidget;
    message->setObjectName(QStringLiteral("message"));
    message->setMinimumHeight(40);
    column->addWidget(list);
    column->addWidget(message);
    // Lies over the list's top left corner from the start, but was never added to the layout, so
    // the finder must pass over it.
    auto* overlay = new QWidget(&root);
    overlay->setGeometry(0, 0, 50, 50);
    root.resize(300, 200);
    root.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::widgetOverlaps(root).isEmpty()) << test::widgetOverlaps(root).join('\n').toStdString();

    // The list is fixed at 120 and the message needs 40, so 140 is at least 20 short. The pair
    // must come out as one entry, not once from each side.
    root.resize(300, 140);
    QCoreApplication::processEvents();
    const QStringList found = test::widgetOverlaps(root);
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found[0].startsWith("QWidget \"list\"")) << found[0].toStdString();
    EXPECT_TRUE(found[0].contains("overlaps QWidget \"message\"")) << found[0].toStdString();
}

// A label that may shrink draws a text a little too long for its width smaller and whole; past
// its least size it cuts the text as any label does.
TEST(ElidedLabel, ShrinksToItsLeastSizeBeforeItCuts) {
    const QString text = QStringLiteral("Permissions are needed before recording.");
    ElidedLabel label(text, CVTypography::pageSubtitle(), CVDesign::secondaryText(), Qt::ElideRight);
    const int full = TextFit::width(label.fontMetrics(), text);
    // Nine tenths of the full width is above the least scale of 0.78 set below, so this width
    // separates a label that may shrink from one that may not.
    label.resize(full * 9 / 10, label.height());
    EXPECT_NE(label.displayedText(), text) << "no shrinking by default";
    // The label is not resized here: changing the scale alone must make it fit its text again.
    label.setMinimumScale(0.78);
    EXPECT_EQ(label.displayedText(), text);
    // Six tenths is below 0.78, so even the smallest text is too wide and has to end in an
    // ellipsis.
    label.resize(full * 6 / 10, label.height());
    EXPECT_TRUE(label.displayedText().endsWith(QChar(0x2026))) << label.displayedText().toStdString();
    // Back at full width the whole text must return, so neither the cut nor the shrinking may
    // stick.
    label.resize(full, label.height());
    EXPECT_EQ(label.displayedText(), text);
}

// Fields side by side where they fit, else one under the other within the row's width; a row
// inside wraps on its own.
TEST(WrappingRow, PutsItsCellsOnOneLineWhereTheyFitElseUnderEachOther) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new WrappingRow(12, 10);
    auto* wide = new QLineEdit;
    wide->setMinimumWidth(180);
    auto* fixed = new QPushButton(QStringLiteral("Refresh"));
    fixed->setFixedWidth(220);
    auto* inner = new WrappingRow(12, 10);
    auto* a = new QPushButton(QStringLiteral("a"));
    a->setFixedWidth(120);
    auto* b = new QPushButton(QStringLiteral("b"));
    b->setFixedWidth(120);
    inner->addCell(a);
    inner->addCell(b);
    row->addCell(wide, 1);
    row->addCell(fixed);
    row->addCell(inner);
    column->addWidget(row);
    column->addStretch(1);
    // Comes to 676, which is why 700 gives one line and 400 does not. The inner row enters with
    // its own one-line width of 120 + 12 + 120 = 252.
    EXPECT_EQ(row->oneLineWidth(), 180 + 12 + 220 + 12 + 120 + 12 + 120);
    // Stacked, the row needs the width of its widest cell. That is the fixed button, as the inner
    // row can itself shrink to 120.
    EXPECT_EQ(row->minimumSizeHint().width(), 220);

    const auto layOut = [&](int width) {
        page.resize(width, 400);
        page.show();
        // Wrapping the outer row changes the width of the inner one, which may post further layout
        // events. Several passes let the nested rows settle before they are measured.
        for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
    };
    layOut(700);
    EXPECT_TRUE(row->isOneLine());
    EXPECT_EQ(wide->y(), fixed->y());
    EXPECT_EQ(fixed->width(), 220);
    EXPECT_GE(wide->width(), 180);

    layOut(400);
    EXPECT_FALSE(row->isOneLine());
    EXPECT_TRUE(inner->isOneLine()) << "the two small ones still fit side by side";
    EXPECT_LT(wide->y(), fixed->y());
    EXPECT_LT(fixed->y(), inner->y());
    EXPECT_EQ(wide->width(), 400) << "the stretching cell takes the row";
    EXPECT_EQ(fixed->width(), 220);
    EXPECT_TRUE(test::widgetOverflows(page).isEmpty()) << test::widgetOverflows(page).join(' ').toStdString();

    // Wide enough for the 220 px button but less than the 252 the inner row needs, so now both
    // rows are stacked. Going back to 700 shows that neither stays that way.
    layOut(230);
    EXPECT_FALSE(inner->isOneLine());
    EXPECT_LT(a->y(), b->y());
    layOut(700);
    EXPECT_TRUE(row->isOneLine());
    EXPECT_TRUE(inner->isOneLine());
}

// Squeezed, an empty state gives up the room around its content, never the content: at the
// window's smallest size the Status pane's two empty cards once ran past their cards' bottom.
TEST(EmptyState, GivesUpTheRoomAroundItsContentWhenSqueezed) {
    QWidget card;
    auto* column = new QVBoxLayout(&card);
    column->setContentsMargins(0, 0, 0, 0);
    auto* empty =
        new EmptyState("calendar", QStringLiteral("No meetings yet"), QStringLiteral("One line."), 190);
    column->addWidget(empty);
    card.resize(600, 400);
    card.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(empty->height(), 190) << "no taller than asked";
    const int least = empty->minimumSizeHint().height();
    EXPECT_LT(least, 190);
    // The floor is the circle plus the two labels at their preferred heights. A smaller minimum
    // would let the layout cut into the content itself.
    EXPECT_GE(least, EmptyState::circleSide + empty->titleLabel()->sizeHint().height() +
                         empty->messageLabel()->sizeHint().height());
    // 170 is below the 190 the state asks for, so the layout has to take the difference from the
    // room around the content.
    card.resize(600, 170);
    QCoreApplication::processEvents();
    EXPECT_GE(empty->height(), least);
    EXPECT_LE(empty->height(), 170);
    EXPECT_TRUE(test::widgetOverflows(card).isEmpty()) << test::widgetOverflows(card).join(' ').toStdString();
}

TEST(GridRow, KeepsTheLabelColumnAndShowsOutsideTextAsItIs) {
    // Rich text would swallow the tags and try to show an image, so the value has to stay plain.
    // Its length also makes it wrap in the narrow row.
    const QString hostile =
        QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\"> and a value long enough to wrap");
    QWidget host;
    auto* row = new GridRow("Title", hostile, &host);
    host.resize(360, 100);
    // The host has no layout, so the row is sized by hand. heightForWidth gives -1 for a widget
    // without such a rule, and then 60 is used.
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
    // The em dash is the one value that turns copying off. An empty value leaves the button
    // enabled, so the two must not be treated alike.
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
    // At 135 characters the value can't fit in 300 px. The distinct start and end show that the
    // cut falls between them.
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
    // The category is applied to widgets that already exist: the group goes from 10 to 14 and the
    // field from 4 to 6.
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
    // With three arguments the second is the help text behind the icon. The four-argument form
    // below puts the wrapping detail second and the help third, where nullopt means no icon.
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
    // The detail wraps, so the row's height depends on its width and has to be asked for at 300.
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

// Gives each test its own box, already shown, since the scroll range depends on a laid-out view.
class LogBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box.resize(400, 220);
        box.show();
    }
    // QPlainTextEdit scrolls by lines, not pixels, so a value of 40 in the tests below means 40
    // lines down.
    QScrollBar* bar() { return box.textView()->verticalScrollBar(); }
    LogBox box;
};

TEST_F(LogBoxTest, FollowsTheEndWhileAutoScrollIsOn) {
    box.setText(manyLines(200));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    // Without this, a box with nothing to scroll would pass the check above as 0 equal to 0.
    EXPECT_GT(bar()->maximum(), 0);
    box.setText(manyLines(300));
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(LogBoxTest, WithAutoScrollOffNewTextKeepsTheReadersPlace) {
    box.setAutoScrollEnabled(false);
    box.setText(manyLines(200));
    bar()->setValue(40);
    box.setText(manyLines(300));
    // The new text only adds lines at the end, so the same value still shows the same line at the
    // top.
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
    // Set after the cursor, because setTextCursor scrolls the cursor into view and would undo this
    // position.
    bar()->setValue(40);
    QSignalSpy changed(box.textView(), &QPlainTextEdit::textChanged);
    // Builds a fresh but equal string, so the box has to compare contents. Setting it again would
    // drop the selection and the scroll position.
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

// Units are left out only before the first non-zero one: 3600 keeps its "0m 0s", while 65 has no
// hours. Fractions are cut, so 59.9 gives "59s", and negative input counts as 0.
TEST(DashboardFormatters, DurationsDropLeadingZeroUnitsOnly) {
    const std::pair<double, const char*> cases[] = {{65, "1m 5s"},  {3600, "1h 0m 0s"}, {0, "0s"},
                                                    {59.9, "59s"},  {3725, "1h 2m 5s"}, {-4, "0s"},
                                                    {600, "10m 0s"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DashboardFormatters::duration(seconds).toStdString(), text) << seconds;
}

}  // namespace
}  // namespace corvane
