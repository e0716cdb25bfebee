/*
 * Tests the dashboard's small buttons and the help icon through what a user or a screen reader
 * meets: colours, names, clicks, focus and the popover. Colours are read mostly from the property
 * the symbol is drawn with, and from rendered pixels for the toolbar button's background. The
 * button tests confirm that a disabled button stays silent even when its clicked signal is emitted
 * directly. The help tests follow one icon through opening and closing, and through the substitute
 * Tab stop that appears while the field it serves is disabled. Those that check focus need an
 * active window first, as Qt reports no focus widget otherwise.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "support/QtApplication.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Yields an invalid colour if the widget does not carry the property.
QColor symbolColor(const QWidget& widget) {
    return widget.property(SymbolIcons::colorProperty).value<QColor>();
}

// Allows a difference of 2 per channel for rounding while painting; alpha is not compared.
void expectPixelNear(const QImage& image, QPoint at, const QColor& expected) {
    const QColor seen = image.pixelColor(at);
    EXPECT_NEAR(seen.red(), expected.red(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(seen.green(), expected.green(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(seen.blue(), expected.blue(), 2) << at.x() << "," << at.y();
}

TEST(ToolbarIconButtonView, RolesAndStatesColourTheButton) {
    struct Case {
        ToolbarButtonRole role;
        bool enabled;
        QColor foreground, background;
        qreal border;
    };
    // Being disabled overrides the role: a disabled destructive button gets the same grey as a
    // disabled plain one. Among these cases only the enabled plain button has a border.
    const Case cases[] = {
        {ToolbarButtonRole::plain, true, CVDesign::primaryText(), CVDesign::controlBackground(), 1},
        {ToolbarButtonRole::primary, true, Qt::white, CVDesign::accent(), 0},
        {ToolbarButtonRole::destructive, true, Qt::white, CVDesign::red(), 0},
        {ToolbarButtonRole::plain, false, CVDesign::disabledText(), CVDesign::black(0.035), 0},
        {ToolbarButtonRole::destructive, false, CVDesign::disabledText(), CVDesign::black(0.035), 0},
    };
    for (const Case& c : cases) {
        ToolbarIconButtonView button("Stop Recording", "stop.circle", "help", c.role, c.enabled);
        const auto label = QStringLiteral("role %1 enabled %2").arg(int(c.role)).arg(c.enabled);
        // Comparing rgba() values includes alpha at 8 bits per channel, which matters for the
        // nearly transparent disabled background.
        EXPECT_EQ(button.foregroundColor().rgba(), c.foreground.rgba()) << qPrintable(label);
        EXPECT_EQ(button.backgroundColor().rgba(), c.background.rgba()) << qPrintable(label);
        EXPECT_EQ(button.borderWidth(), c.border) << qPrintable(label);
        EXPECT_EQ(symbolColor(button).rgba(), c.foreground.rgba()) << qPrintable(label);
    }
}

TEST(ToolbarIconButtonView, IsA34PointSquareNamedByItsTitle) {
    ToolbarIconButtonView button("Recheck", "arrow.clockwise",
                                 "Refresh dashboard data and recheck permissions.");
    EXPECT_EQ(button.size(), QSize(34, 34));
    EXPECT_EQ(button.accessibleName(), "Recheck");
    EXPECT_EQ(button.toolTip(), "Refresh dashboard data and recheck permissions.");
    EXPECT_EQ(button.property(SymbolIcons::symbolProperty).toString(), "arrow.clockwise");
    // The symbol can change on a living button; the property must follow without a rebuild.
    button.setSystemImage("hourglass");
    EXPECT_EQ(button.property(SymbolIcons::symbolProperty).toString(), "hourglass");
}

TEST(ToolbarIconButtonView, DisablingTurnsItGreyAtOnceAndSilencesIt) {
    ToolbarIconButtonView button("Stop Recording", "stop.circle", "help", ToolbarButtonRole::destructive);
    QSignalSpy activated(&button, &ToolbarIconButtonView::activated);
    button.click();
    EXPECT_EQ(activated.count(), 1);
    button.setButtonEnabled(false);
    // No events are processed in between, so the new colour must be set within the call itself.
    EXPECT_EQ(symbolColor(button).rgba(), CVDesign::disabledText().rgba());
    button.click();
    // Qt already ignores click() on a disabled button. Emitting the signal by hand gets past that
    // check, so the button's own handler has to refuse, and the count stays at the 1 from before.
    emit button.clicked();  // a click that reaches the action anyway
    EXPECT_EQ(activated.count(), 1);
}

TEST(ToolbarIconButtonView, DrawsItsRoleColour) {
    ToolbarIconButtonView primary("Start", "record.circle", "", ToolbarButtonRole::primary);
    // grab() paints the widget without showing it. The sampled point is near the left edge at
    // mid-height, clear of the white symbol; the next check uses the top edge in the same way.
    expectPixelNear(primary.grab().toImage(), {4, 17}, CVDesign::accent());
    ToolbarIconButtonView destructive("Stop", "stop.circle", "", ToolbarButtonRole::destructive);
    expectPixelNear(destructive.grab().toImage(), {17, 4}, CVDesign::red());
}

TEST(CompactActionButton, ShowsItsTitleOnlyAsHelpAndName) {
    CompactActionButton button("Delete", "xmark.circle", true, CompactActionButton::Role::destructive);
    EXPECT_EQ(button.toolTip(), "Delete");
    EXPECT_EQ(button.accessibleName(), "Delete");
    // The title must not appear as button text, only as tooltip and accessible name.
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_GE(button.width(), CompactActionButton::labelWidth);
    EXPECT_GE(button.height(), CompactActionButton::labelHeight);
    EXPECT_EQ(button.property(SymbolIcons::symbolProperty).toString(), "xmark.circle");
    EXPECT_EQ(symbolColor(button).rgba(), CVDesign::red().rgba());
}

TEST(CompactActionButton, ADisabledButtonNeverActs) {
    CompactActionButton button("Repeat Summary", "arrow.clockwise", false);
    QSignalSpy activated(&button, &CompactActionButton::activated);
    button.click();
    // As with the toolbar button, a directly emitted signal must not become an activation, here on
    // a button that was disabled from the start.
    emit button.clicked();
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(symbolColor(button).rgba(), CVDesign::disabledText().rgba());
}

TEST(HelpTooltipIcon, ReadsAsShowHelpWithTheTextAsHint) {
    HelpTooltipIcon icon("The port of the local API.");
    EXPECT_EQ(icon.accessibleName(), "Show help");
    EXPECT_EQ(icon.accessibleDescription(), "The port of the local API.");
    EXPECT_EQ(icon.toolTip(), "The port of the local API.");
    EXPECT_EQ(icon.size(), QSize(18, 18));
    EXPECT_EQ(icon.property(SymbolIcons::symbolProperty).toString(), "questionmark.circle");
}

// The icon is no stop of Tab: a click on it leaves the focus in the field, whose description
// reads the help.
TEST(HelpTooltipIcon, TakesNoFocusAndServesItsField) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* help = new HelpTooltipIcon("The port of the local API.", &window);
    // There is no layout here, so both widgets start at the origin; moving the icon keeps them
    // from overlapping.
    help->move(200, 0);
    // Ties the icon to the field and gives the field the help text as its accessible description.
    help->serve(field);
    EXPECT_EQ(help->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(help->field(), field);
    EXPECT_EQ(field->accessibleDescription(), "The port of the local API.");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_TRUE(help->isPresented());
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_FALSE(help->isPresented());
    // After an opening and a closing click the focus is still where the test put it.
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// A disabled field takes no focus, and a disabled section disables its help marks with it: while
// the field is disabled, by itself or with its section, Tab stops where its mark is drawn, between
// the fields around it; Space opens the help there and Escape closes it with the focus back on
// the stop, and a click where the mark is drawn opens it too. Enabled again, the field is the stop.
TEST(HelpTooltipIcon, ADisabledFieldsHelpIsAStopOfTabAndTakesClicks) {
    // The first pass disables only the field and leaves the help icon enabled; the second disables
    // the section that holds both.
    for (const bool withItsSection : {false, true}) {
        SCOPED_TRACE(withItsSection ? "disabled with its section" : "the field disabled");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit;
        auto* section = new QWidget;
        auto* sectionLayout = new QVBoxLayout(section);
        auto* header = new QHBoxLayout;
        auto* help = new HelpTooltipIcon("The port of the local API.");
        auto* field = new QLineEdit;
        header->addWidget(new QLabel("Port"));
        header->addWidget(help);
        header->addStretch(1);
        sectionLayout->addLayout(header);
        sectionLayout->addWidget(field);
        help->serve(field);
        auto* after = new QLineEdit;
        layout->addWidget(before);
        layout->addWidget(section);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* disabled = withItsSection ? section : static_cast<QWidget*>(field);
        disabled->setEnabled(false);
        // Pending events run first, so that anything posted by the change has taken effect before
        // the stop is looked up.
        QCoreApplication::processEvents();

        QWidget* stop = help->keyStop();
        ASSERT_NE(stop, nullptr);
        // Qt disables all children of a disabled widget, so in the second pass the stop can only
        // be enabled if it lives outside the section.
        EXPECT_EQ(stop->isEnabled(), true);
        // Both positions are mapped to the window, because the stop and the icon need not share a
        // parent. The stop has to cover the mark exactly, or focus and clicks would land beside
        // it.
        EXPECT_EQ(QRect(stop->mapTo(&window, QPoint()), stop->size()),
                  QRect(help->mapTo(&window, QPoint()), help->size()));
        EXPECT_EQ(stop->accessibleName(), "Show help");
        EXPECT_EQ(stop->accessibleDescription(), "The port of the local API.");
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), stop);
        QTest::keyClick(stop, Qt::Key_Space);
        EXPECT_TRUE(help->isPresented());
        ASSERT_NE(help->popover(), nullptr);
        // The key goes to the popover, since an open popup is what receives the keyboard.
        QTest::keyClick(help->popover(), Qt::Key_Escape);
        EXPECT_FALSE(help->isPresented());
        // Closing a popup can leave the window inactive on some platforms, and focusWidget() would
        // then be null, so the window is activated again before the focus is checked.
        if (!window.isActiveWindow()) {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        EXPECT_EQ(QApplication::focusWidget(), stop);
        // The disabled field is passed over, so the next stop is the field after the section.
        QTest::keyClick(stop, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);

        const QPoint markCentre = help->mapTo(&window, help->rect().center());
        // mouseClick delivers straight to the widget it is given, without looking at what lies on
        // top. This check shows that a real click at the mark's centre would reach the stop.
        ASSERT_EQ(window.childAt(markCentre), stop);
        QTest::mouseClick(stop, Qt::LeftButton);
        EXPECT_TRUE(help->isPresented());
        // Closed before the field is enabled again, so the last part starts with no popup open and
        // an active window.
        help->popover()->close();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        disabled->setEnabled(true);
        QCoreApplication::processEvents();
        // With the field enabled the extra stop is gone, and Tab goes from the field before
        // directly to the served one, not to the icon.
        EXPECT_EQ(help->keyStop(), nullptr);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

TEST(HelpTooltipIcon, ClicksOpenAndCloseItsOwnPopoverAndColourTheIcon) {
    QWidget window;
    auto* first = new HelpTooltipIcon("First help text.", &window);
    auto* second = new HelpTooltipIcon("Second.", &window);
    // Moved aside so the two icons do not overlap at the origin.
    second->move(40, 0);
    window.show();
    EXPECT_EQ(symbolColor(*first).rgba(), CVDesign::secondaryText().rgba());

    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(first->isPresented());
    ASSERT_NE(first->popover(), nullptr);
    EXPECT_EQ(first->popover()->width(), 260);
    EXPECT_EQ(first->popover()->findChild<QLabel*>("helpText")->text(), "First help text.");
    // Plain text keeps characters such as < in a help text from being read as markup.
    EXPECT_EQ(first->popover()->findChild<QLabel*>("helpText")->textFormat(), Qt::PlainText);
    // Its window is the rounded shape itself: the corners are cut away, so a desktop without a
    // compositor shows no black square corners.
    const QRegion shape = first->popover()->mask();
    // The mask leaves out the top left and bottom right corner pixels but keeps the middle of the
    // top edge and the centre.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(first->popover()->width() - 1, first->popover()->height() - 1)));
    EXPECT_TRUE(shape.contains(QPoint(first->popover()->width() / 2, 0)));
    EXPECT_TRUE(shape.contains(first->popover()->rect().center()));
    EXPECT_EQ(symbolColor(*first).rgba(), CVDesign::accent().rgba());
    // Each icon has its own popover, and none exists before its first opening.
    EXPECT_FALSE(second->isPresented());
    EXPECT_EQ(second->popover(), nullptr);

    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(first->isPresented());
    // Closing leaves no hidden popover behind: the accessor returns null again.
    EXPECT_EQ(first->popover(), nullptr);
    EXPECT_EQ(symbolColor(*first).rgba(), CVDesign::secondaryText().rgba());
}

TEST(HelpTooltipIcon, DismissingThePopoverElsewhereTurnsTheIconGrey) {
    HelpTooltipIcon icon("Help.");
    icon.show();
    icon.click();
    ASSERT_NE(icon.popover(), nullptr);
    // This bypasses the icon's click handling, so the icon has to learn of the closing from the
    // popover. If it still took itself for open, the next click would only reset it instead of
    // opening the help.
    icon.popover()->close();  // what a click outside the popup does
    EXPECT_FALSE(icon.isPresented());
    EXPECT_EQ(symbolColor(icon).rgba(), CVDesign::secondaryText().rgba());
    icon.click();
    EXPECT_TRUE(icon.isPresented()) << "one click opens it again";
}

TEST(HelpTooltipIcon, ALongTextWrapsAndIsNeverCut) {
    const QString text = QString("A help text that is long enough to need several lines. ").repeated(5);
    // makePopover hands over a popover without an owner here, so the test holds it in a
    // unique_ptr.
    std::unique_ptr<QFrame> popover(HelpTooltipIcon::makePopover(text));
    popover->show();
    auto* label = popover->findChild<QLabel*>("helpText");
    EXPECT_EQ(label->width(), 240);
    // The wrapped text needs heightForWidth(240); a lower label would cut off the last lines.
    EXPECT_GE(label->height(), label->heightForWidth(240));
    // More than three lines high, which shows that the text really wrapped.
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
}

}  // namespace
}  // namespace corvane
