// The dashboard under the mouse wheel and the keyboard, in a shown window.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <set>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardPane.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/QtApplication.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/FocusRing.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/components/ToggleSwitch.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/design/CVDesign.hpp"
#include "views/panes/RecentMeetingsTable.hpp"
#include "views/settings/SettingsCategoryTabs.hpp"
#include "views/settings/SummarySettingsGroup.hpp"
#include "views/settings/WindowObserverSettingsView.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardSidebar.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

// Drives a shown dashboard window with synthetic wheel, mouse and key events, then checks where
// the focus went, whether the ring marks it, and which values, settings or titles changed. The Qt
// environment registered here is set up by gtest before the first test, so the fixture can create
// widgets. Each test builds its own rig, model and view, brings up a pane, moves the focus with a
// keyboard or mouse reason, and compares QApplication::focusWidget() with
// FocusRing::ringedWidget(). Both answers are application-wide, so the window has to be active
// before a test sends anything.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye finds it. The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// WCAG contrast ratio, the same whichever colour comes first. White on black gives (1 + 0.05) / (0
// + 0.05) = 21, and two equal colours give 1. Alpha is ignored, so a translucent colour has to go
// through over() first.
double contrast(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Blends a translucent colour onto one taken as opaque, channel by channel, and returns an opaque
// result. White at alpha 0.25 over black gives 0.25 in each channel; an opaque top comes back
// unchanged.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// A value control's value, whatever its kind.
QString valueOf(const QWidget& control) {
    if (const auto* combo = qobject_cast<const QComboBox*>(&control)) return combo->currentText();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&control)) return spin->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(&control))
        return QString::number(slider->value());
    // Any other kind of widget yields an empty text, which would make a before-and-after
    // comparison pass whatever happened. Callers pass only what valueControls() collects, which is
    // limited to the three kinds above.
    return {};
}

// Sends one wheel event to the middle of the widget. The delta is in eighths of a degree, so 120
// is one usual notch, positive for up and negative for down. Going through QApplication matters: a
// wheel event the widget ignores is passed on to its parents, which is how the pane behind it gets
// to scroll.
void wheelOver(QWidget& widget, int delta) {
    const QPointF center = QRectF(widget.rect()).center();
    QWheelEvent wheel(center, widget.mapToGlobal(center), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
    QCoreApplication::processEvents();
}
void wheelDownOver(QWidget& widget) {
    wheelOver(widget, -120);
}

// Fixture that owns one dashboard over a test rig, with helpers to find the controls on show and
// to move the focus as a keyboard user would. The helpers look widgets up afresh at each call and
// skip hidden ones, because several panes can live in the content area at once.
class DashboardInputTest : public ::testing::Test {
  protected:
    // Builds from the bottom up: settings first, then the model on the rig, then one completed
    // refresh, and only then the view, so every test starts from a loaded dashboard. The window is
    // shown and activated last, since Qt gives the keyboard focus only to widgets of an active
    // window.
    DashboardInputTest() {
        // A summary provider to check, on a loopback port where nothing listens.
        rig.settings->change([](AppSettings& settings) {
            settings.summary.enabled = true;
            auto provider = openAIProviderConfiguration();
            provider.id = "provider-openai";
            setOpenAIAPIURL(provider, "http://127.0.0.1:9/v1/chat/completions");
            settings.summary.providers = {provider};
        });
        model = std::make_unique<test::RigViewModel>(rig);
        // The callback writes to this local through a reference, so the wait below must come
        // before the constructor returns.
        bool loaded = false;
        model->refresh().then([&] { loaded = true; });
        EXPECT_TRUE(test::waitUntil([&] { return loaded; }));
        view = std::make_unique<DashboardView>(*model, store);
        view->resize(940, 620);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // The view goes first because it was built on a reference to the model. The model is still
    // alive when its refreshing is stopped, and is destroyed afterwards with the other members.
    ~DashboardInputTest() override {
        view.reset();
        model->stopRefreshing();
    }
    // Finds the nearest scroll area around the widget. The search starts at the parent, so a
    // widget that is itself a scroll area does not return itself; without such an ancestor the
    // result is null.
    QAbstractScrollArea* scrollingPane(QWidget& widget) const {
        for (QWidget* at = widget.parentWidget(); at != nullptr; at = at->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) return area;
        return nullptr;
    }
    // The visible drop-downs, spin boxes and sliders of the shown pane, scroll bars aside.
    std::vector<QWidget*> valueControls() const {
        std::vector<QWidget*> found;
        for (QWidget* widget : view->contentArea()->findChildren<QWidget*>()) {
            // A scroll bar is a QAbstractSlider too, so without this test the pane's own bars
            // would be collected as value controls, and they are meant to move under the wheel.
            if (!widget->isVisible() || !widget->isEnabled() || qobject_cast<QScrollBar*>(widget) != nullptr)
                continue;
            if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                qobject_cast<QAbstractSlider*>(widget))
                found.push_back(widget);
        }
        return found;
    }

    // The shown control of the content area with this accessible name.
    template <typename Widget = QWidget>
    Widget* control(const QString& name) const {
        // The search goes through all descendants and the first visible match wins. A hidden
        // control counts as absent, so a null result also tells a test that a button is not on
        // show at the moment.
        for (Widget* widget : view->contentArea()->findChildren<Widget*>())
            if (widget->isVisible() && widget->accessibleName() == name) return widget;
        return nullptr;
    }
    // The pane is selected before its category, and the pending events are run so that what the
    // switch has posted is handled before a test looks for controls.
    void showSettings(SettingsCategory category) {
        view->navigation().selectPane(DashboardPane::settings);
        view->navigation().setSelectedSettingsCategory(category);
        QCoreApplication::processEvents();
    }
    // Puts the focus on `widget` as the keyboard would: Tab away from it and back.
    static void tabTo(QWidget& widget) {
        // Setting the focus directly carries neither a keyboard nor a mouse reason. The Tab and
        // Backtab that follow make the focus arrive with a keyboard reason, which is the case in
        // which the ring is expected.
        widget.setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&widget, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // A fatal assertion returns only from this helper, not from the test that called it; it
        // also obliges the helper to return void.
        ASSERT_EQ(QApplication::focusWidget(), &widget);
    }

    // Complete meetings in folders of their own, listed in this order, and the list loaded.
    void showMeetings(const std::vector<std::string>& names) {
        std::vector<RecentMeeting> meetings;
        for (const std::string& name : names) {
            const auto folder = rig.folder.path() / "meetings" / name;
            std::filesystem::create_directories(folder);
            RecentMeeting meeting;
            // The id is the folder's path, so different names give different meetings, and a name
            // used again in a later call stands for the same meeting as before.
            meeting.id = folder.string();
            meeting.folderURL = folder;
            meeting.title = "Meeting " + name;
            meeting.status = "complete";
            meetings.push_back(meeting);
        }
        // The rig gets the new list before the refresh is asked for. Calling this a second time
        // replaces the whole list, so meetings that should stay have to be named again.
        rig.setMeetings(meetings);
        bool loaded = false;
        model->refresh().then([&] { loaded = true; });
        ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
        QCoreApplication::processEvents();
    }
    // Tables in panes that are not on show are found as well, so visibility decides which one is
    // meant. The result is null when the current pane shows no table.
    RecentMeetingsTable* shownTable() const {
        for (auto* table : view->contentArea()->findChildren<RecentMeetingsTable*>())
            if (table->isVisible()) return table;
        return nullptr;
    }
    // The keys go where the focus is, or to the window when nothing has it.
    void type(const QString& text) const {
        // The focus is looked up once for the text and again for Return, because the typed keys
        // may themselves move it. Return is part of the helper so that a title being edited by
        // mistake would also be committed, and show up as a rename.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
        QTest::keyClicks(target, text);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(),
                        Qt::Key_Return);
    }
    // The controls Tab visits from the selected pane's sidebar row, in order, each once, until
    // `last` or `presses` presses.
    std::vector<QWidget*> tabWalk(const QWidget* last, int presses = 120) const {
        // The walk begins on the sidebar row but does not record it, unless Tab comes round to it
        // again.
        view->sidebar()->rowFor(view->navigation().selectedPane())->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> visited;
        for (int press = 0; press < presses; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr) break;
            // A control visited twice keeps its first place, so an index in the result is the
            // order of first arrival even after Tab has gone round the window.
            if (std::find(visited.begin(), visited.end(), focused) == visited.end())
                visited.push_back(focused);
            // The check comes after the control is recorded, so `last` is part of the result when
            // it was reached, and its absence means that Tab never got there.
            if (focused == last) break;
        }
        return visited;
    }

    // Members are destroyed in reverse order, so the rig, declared first, outlives the model built
    // on it. Keep this order when adding members.
    test::DashboardRig rig;
    std::shared_ptr<InAppNotificationStore> store = std::make_shared<InAppNotificationStore>();
    std::unique_ptr<DashboardViewModel> model;
    std::unique_ptr<DashboardView> view;
};

// Goes through every settings category and turns the wheel both ways over each value control that
// lacks the focus: the value must stay, the focus must not come, and the pane must move if it can.
// The last part gives a slider the focus and expects the opposite.
TEST_F(DashboardInputTest, TheWheelOverAValueScrollsThePaneUnlessTheValueHasTheFocus) {
    view->navigation().selectPane(DashboardPane::settings);
    int tried = 0;
    int spinBoxes = 0;
    for (const auto category : DashboardPanes::allCategories()) {
        view->navigation().setSelectedSettingsCategory(category);
        QCoreApplication::processEvents();
        // Its spin boxes are dimmed, out of the wheel's way, while the window observer is off.
        if (auto* observer = view->contentArea()->findChild<WindowObserverSettingsView*>();
            observer != nullptr && !observer->body()->isEnabled()) {
            observer->header()->toggle()->click();
            QCoreApplication::processEvents();
        }
        for (QWidget* control : valueControls()) {
            QAbstractScrollArea* pane = scrollingPane(*control);
            ASSERT_NE(pane, nullptr) << control->accessibleName().toStdString();
            QScrollBar* bar = pane->verticalScrollBar();
            // The pane starts at the top and scrolls only as far as needed to show the control, so
            // that each control starts from a known position and usually has travel left below it.
            bar->setValue(0);
            if (auto* area = qobject_cast<QScrollArea*>(pane)) area->ensureWidgetVisible(control);
            QCoreApplication::processEvents();
            const int scrolled = bar->value();
            const QString before = valueOf(*control);
            wheelDownOver(*control);
            ++tried;
            if (qobject_cast<QAbstractSpinBox*>(control) != nullptr) ++spinBoxes;
            EXPECT_EQ(valueOf(*control).toStdString(), before.toStdString())
                << control->accessibleName().toStdString();
            EXPECT_FALSE(control->hasFocus()) << control->accessibleName().toStdString();
            // Movement is expected only when there is room for it. With the bar at 300 of 300 the
            // pane cannot go further down, and only the unchanged value and focus are checked.
            if (scrolled < bar->maximum()) {
                EXPECT_GT(bar->value(), scrolled) << control->accessibleName().toStdString();
            }
            // A value at its lowest would not show a wheel down that reached it.
            wheelOver(*control, 120);
            EXPECT_EQ(valueOf(*control).toStdString(), before.toStdString())
                << control->accessibleName().toStdString();
            EXPECT_FALSE(control->hasFocus()) << control->accessibleName().toStdString();
        }
    }
    // Without these minimums the test would pass if no control had been found, for example because
    // a category did not show or the observer's timings stayed disabled.
    EXPECT_GE(tried, 3);
    EXPECT_GE(spinBoxes, 2) << "the window observer's timings";

    // Once the user has chosen the control, the wheel is its own.
    view->navigation().setSelectedSettingsCategory(SettingsCategory::transcription);
    QCoreApplication::processEvents();
    QAbstractSlider* slider = view->contentArea()->findChild<QAbstractSlider*>(QString());
    // The plain search above may return a scroll bar or a hidden slider; this loop replaces it
    // with the last visible slider that is not a scroll bar.
    for (QAbstractSlider* found : view->contentArea()->findChildren<QAbstractSlider*>())
        if (qobject_cast<QScrollBar*>(found) == nullptr && found->isVisible()) slider = found;
    ASSERT_NE(slider, nullptr);
    // One below the maximum leaves room in both directions, so the wheel changes the value
    // whichever way the slider counts. At the end of its range a step outwards would leave the
    // value as it was.
    slider->setValue(slider->maximum() - 1);
    slider->setFocus(Qt::TabFocusReason);
    wheelDownOver(*slider);
    EXPECT_NE(slider->value(), slider->maximum() - 1);
}

// Takes 3:1, the WCAG minimum for parts of the interface other than text. The card and the
// selected row are blended with the surface they lie on first, because the contrast is computed
// from the colour the user finally sees.
TEST_F(DashboardInputTest, TheFocusRingKeepsThreeToOneOnEveryBackground) {
    for (const QColor& background :
         {CVDesign::contentBackground(), CVDesign::chromeBackground(),
          over(CVDesign::cardBackground(), CVDesign::contentBackground()),
          over(CVDesign::selectedSidebarBackground(), CVDesign::chromeBackground()), CVDesign::accent()})
        EXPECT_GE(contrast(CVDesign::focusRing(), background), 3.0) << background.name().toStdString();
}

// Each Tab press moves a ring that the user sees: the picture changes, and where the ring is
// drawn it stands out 3:1 from what lies under it.
TEST_F(DashboardInputTest, EveryTabPressShowsWhereTheFocusWent) {
    for (const DashboardPane pane :
         {DashboardPane::status, DashboardPane::meetings, DashboardPane::settings}) {
        view->navigation().selectPane(pane);
        QCoreApplication::processEvents();
        // The focus starts on the view itself, so the first press already has to move it onto a
        // control and change the picture.
        view->setFocus(Qt::OtherFocusReason);
        QImage previous = view->grab().toImage();
        for (int press = 0; press < 14; ++press) {
            QWidget* from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr);
            QTest::keyClick(from, Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget* focused = QApplication::focusWidget();
            // The label names the pane, the press and the widget, since a failure inside the two
            // loops could not be placed otherwise. It is built before the null check and so has to
            // cope with no focus.
            const std::string where = std::string(DashboardPanes::rawValue(pane)) + " press " +
                                      std::to_string(press + 1) + " on " +
                                      (focused ? focused->metaObject()->className() : "nothing") + " " +
                                      (focused ? focused->accessibleName().toStdString() : "");
            ASSERT_NE(focused, nullptr) << where;
            EXPECT_EQ(FocusRing::ringedWidget(), focused) << where;
            // The comparison is with the picture after the previous press. It catches a ring that
            // is reported on the right widget but is not drawn, or not drawn anew.
            const QImage shown = view->grab().toImage();
            EXPECT_NE(shown, previous) << where;
            previous = shown;

            QWidget* ring = view->findChild<QWidget*>(QStringLiteral("focusRing"));
            ASSERT_NE(ring, nullptr) << where;
            // Hiding the ring for one grab gives the same scene without it, so each pixel can be
            // compared with what lies under it. It is shown again at once, before the next press
            // needs it.
            ring->hide();
            const QImage under = view->grab().toImage();
            ring->show();
            // The geometry is relative to the ring's parent but is used below as pixel positions
            // in the picture of the view. This holds while the ring's parent shares the view's
            // origin and one logical pixel is one image pixel.
            const QRect box = ring->geometry();
            int strong = 0;
            // Samples the middle of each of the four sides, away from the corners, where a rounded
            // outline would leave the box's edge empty.
            for (const QPoint at :
                 {QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom()),
                  QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y())}) {
                // A side may lie outside the window or be clipped, and then there is nothing to
                // measure. Equal pixels mean that the ring is not painted at that point.
                if (!under.rect().contains(at) || shown.pixelColor(at) == under.pixelColor(at)) continue;
                EXPECT_GE(contrast(shown.pixelColor(at), under.pixelColor(at)), 3.0)
                    << where << " at " << at.x() << "," << at.y();
                ++strong;
            }
            // Since unpainted points are skipped, at least one must have been measured; otherwise
            // a ring that is drawn nowhere would pass.
            EXPECT_GE(strong, 1) << where;
        }
    }
}

// A dialog's buttons show the ring as the panes' controls do.
TEST_F(DashboardInputTest, TheRingFollowsTabThroughADialog) {
    QMessageBox box(view.get());
    box.setText(QStringLiteral("Save the changes to the settings?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // The box is shown without exec(), which would run its own event loop and keep the test from
    // sending keys until the box closed.
    box.show();
    box.activateWindow();
    // Under a window manager the dashboard may take the activation back for a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (QApplication::activeWindow() != &box) box.activateWindow();
        return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == &box;
    }));
    QImage previous = box.grab().toImage();
    // Four presses are one more than the box has buttons. The focus must stay inside the box
    // throughout, as its window is checked after each press.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(box.focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->window(), &box);
        EXPECT_EQ(FocusRing::ringedWidget(), focused) << press;
        const QImage shown = box.grab().toImage();
        EXPECT_NE(shown, previous) << press;
        previous = shown;
    }
}

TEST_F(DashboardInputTest, AClickShowsNoRingAndTheKeyboardBringsItBack) {
    view->navigation().selectPane(DashboardPane::settings);
    QCoreApplication::processEvents();
    QWidget* field = nullptr;
    // Takes the first enabled control that accepts the focus by a click. Scroll bars and very
    // narrow widgets are passed over.
    for (QWidget* widget : view->contentArea()->findChildren<QWidget*>())
        if (widget->isVisible() && (widget->focusPolicy() & Qt::ClickFocus) && widget->isEnabled() &&
            qobject_cast<QScrollBar*>(widget) == nullptr && widget->width() > 20) {
            field = widget;
            break;
        }
    ASSERT_NE(field, nullptr);
    // Only the focus reason of a click is imitated; no button is pressed, so whatever control was
    // found is not triggered.
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(FocusRing::ringedWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(FocusRing::ringedWidget(), QApplication::focusWidget());
}

// A clicked button that turns itself off or hides makes Qt pass the focus on with a keyboard's
// reason; the mouse user still sees no ring, there or in the panes clicked to next.
TEST_F(DashboardInputTest, AButtonAClickTurnsOffLeavesNoRingBehind) {
    // Real clicks on two sidebar rows in turn, each of which must switch the pane and show no
    // ring. It is run after each button that went away, to see that no keyboard state is left over
    // from the focus Qt moved by itself.
    const auto clickThroughTheSidebar = [&](const char* where) {
        for (const DashboardPane pane : {DashboardPane::meetings, DashboardPane::status}) {
            QTest::mouseClick(view->sidebar()->rowFor(pane), Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(view->navigation().selectedPane(), pane) << where;
            EXPECT_EQ(FocusRing::ringedWidget(), nullptr)
                << where << " then " << DashboardPanes::rawValue(pane);
        }
    };

    showSettings(SettingsCategory::summary);
    auto* check = control<QPushButton>(QStringLiteral("Check"));
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    // The click is delivered synchronously, so the button is already off here, while the check it
    // started may still be running.
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(FocusRing::ringedWidget(), nullptr);
    clickThroughTheSidebar("Check");

    showSettings(SettingsCategory::app);
    QCheckBox* box = nullptr;
    for (QCheckBox* each : view->contentArea()->findChildren<QCheckBox*>())
        if (each->isVisible() && each->isEnabled()) box = each;
    ASSERT_NE(box, nullptr);
    // Clicks near the left edge, on the indicator. A check box reacts only over its indicator and
    // label, so the centre of one stretched across a wide row could miss. The change is what
    // brings up the Save Settings button looked for next.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    auto* save = control<QPushButton>(QStringLiteral("Save Settings"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    // Saving finishes later than the click, so the button's disappearance is polled for before the
    // ring is checked.
    ASSERT_TRUE(test::waitUntil([&] { return !save->isVisible(); }));
    EXPECT_EQ(FocusRing::ringedWidget(), nullptr);
    clickThroughTheSidebar("Save Settings");
}

// Return does what Space does on a button or a sidebar row, and the focus stays on the control
// acted on though it turns itself off; Tab then moves on from it.
TEST_F(DashboardInputTest, ReturnActsOnTheFocusedButtonWhichKeepsTheFocus) {
    // The sidebar row is the simple case, as it stays enabled. The Check button below is the
    // harder one: Return disables it while it holds the focus, and both focus and ring must
    // nevertheless stay until Tab is pressed.
    QWidget* row = view->sidebar()->rowFor(DashboardPane::meetings);
    tabTo(*row);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(view->navigation().selectedPane(), DashboardPane::meetings);
    EXPECT_EQ(QApplication::focusWidget(), row);

    showSettings(SettingsCategory::summary);
    auto* check = control<QPushButton>(QStringLiteral("Check"));
    ASSERT_NE(check, nullptr);
    tabTo(*check);
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), check);
    EXPECT_EQ(FocusRing::ringedWidget(), check);
    QTest::keyClick(check, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), check);
    EXPECT_EQ(FocusRing::ringedWidget(), QApplication::focusWidget());
}

// Tab leaves the summary's text boxes and types nothing into them.
TEST_F(DashboardInputTest, TabLeavesTheSummaryTextBoxes) {
    showSettings(SettingsCategory::summary);
    for (const QString name : {QStringLiteral("Speaker context"), QStringLiteral("Prompt")}) {
        auto* box = control<QPlainTextEdit>(name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        const QString before = box->toPlainText();
        tabTo(*box);
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), box) << name.toStdString();
        EXPECT_EQ(box->toPlainText(), before) << name.toStdString();
        // Going back must land on the box again, so the text box is a stop in both directions and
        // not just something Tab can escape from.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), box) << name.toStdString();
    }
}

// A control that goes once used leaves the focus in its pane: Save leaves it in its footer, not
// round to the sidebar, and "More" hands it to the Meetings pane, not into a meeting's title.
TEST_F(DashboardInputTest, TheFocusStaysInThePaneOfTheControlThatGoes) {
    showSettings(SettingsCategory::app);
    QCheckBox* box = nullptr;
    for (QCheckBox* each : view->contentArea()->findChildren<QCheckBox*>())
        if (each->isVisible() && each->isEnabled()) box = each;
    ASSERT_NE(box, nullptr);
    tabTo(*box);
    // Space toggles the box and so makes the settings differ from the saved ones; the Save
    // Settings button is looked up only after that, since control() does not see hidden widgets.
    QTest::keyClick(box, Qt::Key_Space);
    auto* save = control<QPushButton>(QStringLiteral("Save Settings"));
    ASSERT_NE(save, nullptr);
    tabTo(*save);
    QTest::keyClick(save, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !save->isVisible(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(view->contentArea()->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();
    EXPECT_EQ(FocusRing::ringedWidget(), QApplication::focusWidget());

    std::vector<RecentMeeting> meetings(8);
    for (std::size_t index = 0; index < meetings.size(); ++index) {
        const auto folder = rig.folder.path() / "meetings" / ("m" + std::to_string(index));
        std::filesystem::create_directories(folder);
        meetings[index].id = folder.string();
        meetings[index].folderURL = folder;
        meetings[index].title = "Meeting " + std::to_string(index);
        meetings[index].status = "complete";
    }
    rig.setMeetings(meetings);
    bool loaded = false;
    model->refresh().then([&] { loaded = true; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    view->navigation().selectPane(DashboardPane::status);
    QCoreApplication::processEvents();
    auto* more = control<QToolButton>(QStringLiteral("More"));
    ASSERT_NE(more, nullptr);
    tabTo(*more);
    QTest::keyClick(more, Qt::Key_Return);
    EXPECT_EQ(view->navigation().selectedPane(), DashboardPane::meetings);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(view->contentArea()->isAncestorOf(focused));
    // The titles in the meetings table are line edits, so a focus landing in one would turn the
    // user's next keys into a rename.
    EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr);
}

// A first day by the keyboard alone: on every pane and settings tab, Tab reaches every control
// the window shows, and the ring is always around the control that has the focus.
TEST_F(DashboardInputTest, TabReachesEveryControlOfEveryPaneWithTheRingOnIt) {
    // Collects what Tab ought to reach in the whole window, sidebar and toolbar included. A widget
    // with a focus proxy is left out because it hands the focus to its proxy and would never be
    // seen holding it.
    const auto reachable = [&] {
        std::set<QWidget*> controls;
        for (QWidget* widget : view->findChildren<QWidget*>())
            if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
                widget->focusProxy() == nullptr)
                controls.insert(widget);
        return controls;
    };
    // Strikes each control off the set as Tab reaches it and reports by name what is left. A start
    // row that takes Tab is itself struck off only when Tab comes round to it, so the walk then
    // has to close the circle. The limit of 400 presses ends a walk caught in a smaller loop.
    const auto walk = [&](const std::string& where) {
        std::set<QWidget*> missing = reachable();
        ASSERT_FALSE(missing.empty()) << where;
        view->sidebar()->rowFor(view->navigation().selectedPane())->setFocus(Qt::OtherFocusReason);
        for (int press = 0; press < 400 && !missing.empty(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr) << where;
            EXPECT_EQ(FocusRing::ringedWidget(), focused)
                << where << " on " << focused->metaObject()->className();
            missing.erase(focused);
        }
        for (QWidget* widget : missing)
            ADD_FAILURE() << where << ": never reached " << widget->metaObject()->className() << " \""
                          << widget->accessibleName().toStdString() << "\"";
    };
    for (const DashboardPane pane : DashboardPanes::all()) {
        // Settings is left to the next loop, which walks it once for each category, as each shows
        // other controls.
        if (pane == DashboardPane::settings) continue;
        view->navigation().selectPane(pane);
        QCoreApplication::processEvents();
        walk(std::string(DashboardPanes::rawValue(pane)));
    }
    for (const SettingsCategory category : DashboardPanes::allCategories()) {
        showSettings(category);
        walk("settings " + DashboardPanes::title(category).toStdString());
    }
}

// A title confirmed with Return lets the keyboard go, and a click on a toolbar button takes it
// from a title being typed: what the user types next renames no meeting until they go into a
// title again.
TEST_F(DashboardInputTest, TypingAfterARenameOrAToolbarClickRenamesNoMeeting) {
    showMeetings({"m0", "m1", "m2"});
    RecentMeetingsTable* table = shownTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows().size(), 3u);
    // Counts the rename requests from here on. The one confirmed title brings it to 1, and every
    // later check expects it to stay there.
    QSignalSpy renames(table, &RecentMeetingsTable::renameRequested);
    const auto inATitle = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; };
    // Looks through the fields of all rows, not only the one just edited, so stray keys are
    // noticed in whichever title they land.
    const auto titleTyped = [&](const QString& typed) {
        for (const RecentMeetingRow* row : table->rows())
            if (row->titleField()->text().contains(typed)) return true;
        return false;
    };

    QLineEdit* first = table->rows()[0]->titleField();
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(first->hasFocus());
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("Firstrow"));
    QTest::keyClick(first, Qt::Key_Return);
    ASSERT_EQ(renames.size(), 1);
    EXPECT_FALSE(inATitle());
    // The pause comes before the typing so that a focus change arriving late, after the rename,
    // would still be caught putting the keys back into a title.
    test::settle(150);
    type(QStringLiteral("Yy"));
    EXPECT_EQ(renames.size(), 1);
    EXPECT_FALSE(titleTyped(QStringLiteral("Yy")));

    // A draft left by a click on the toolbar stays in its field, unsaved, and takes no more keys.
    QLineEdit* second = table->rows()[1]->titleField();
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->hasFocus());
    // Moves the cursor to the end without selecting, so the keys are appended: "Meeting m1"
    // becomes "Meeting m1 draft", the text expected further down.
    second->end(false);
    QTest::keyClicks(second, QStringLiteral(" draft"));
    QTest::mouseClick(view->toolbar()->recheckButton(), Qt::LeftButton);
    EXPECT_FALSE(inATitle());
    type(QStringLiteral("Zz"));
    EXPECT_EQ(renames.size(), 1);
    EXPECT_FALSE(titleTyped(QStringLiteral("Zz")));
    EXPECT_EQ(second->text(), QStringLiteral("Meeting m1 draft"));

    // Back in a title by a click, the keys are the title's again.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(second->hasFocus());
}

// Save lets its button go: the focus stays in the footer, in view beside the message, where
// neither Return nor Space changes anything, on every settings tab.
TEST_F(DashboardInputTest, AfterSaveReturnAndSpaceChangeNothing) {
    for (const SettingsCategory category : DashboardPanes::allCategories()) {
        const std::string where = DashboardPanes::title(category).toStdString();
        showSettings(category);
        // The working copy is edited through the model, because most categories do not show this
        // field but all share the Save footer. Appending matters: each round starts from the text
        // saved in the last one, so setting the same text again would leave nothing to save from
        // the second category on.
        model->settings().editSettingsCopy(
            [](SettingsWorkingCopy& copy) { copy.summarySpeakerContext += "Ann leads. "; });
        QCoreApplication::processEvents();
        auto* save = control<QPushButton>(QStringLiteral("Save Settings"));
        ASSERT_NE(save, nullptr) << where;
        tabTo(*save);
        QTest::keyClick(save, Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return !save->isVisible(); })) << where;
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << where;
        // The button is hidden by now, and its parent is the footer, which is expected to have
        // taken over the focus itself.
        EXPECT_EQ(focused, save->parentWidget()) << where << ": on " << focused->metaObject()->className()
                                                 << " \"" << focused->accessibleName().toStdString() << "\"";
        EXPECT_EQ(FocusRing::ringedWidget(), focused) << where;
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            test::settle(50);
        }
        // These checks cover the ways a stray key could act: opening a dialog, editing a setting,
        // switching the category, or replacing the message left by the save.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << where;
        EXPECT_FALSE(model->settings().hasUnsavedSettings()) << where;
        EXPECT_EQ(view->navigation().selectedSettingsCategory(), category) << where;
        EXPECT_EQ(test::statusText(*model).value_or(""), "Saved.") << where;
    }
}

// Once Tab has been used, a control the mouse then focuses shows no frame of Qt's own: the ring
// is the one mark of the focus, and a click shows none.
TEST_F(DashboardInputTest, AfterTabAClickedControlShowsNoFocusFrame) {
    showSettings(SettingsCategory::app);
    QCheckBox* box = nullptr;
    for (QCheckBox* each : view->contentArea()->findChildren<QCheckBox*>())
        if (each->isVisible() && each->isEnabled()) box = each;
    ASSERT_NE(box, nullptr);
    auto* tabs = view->contentArea()->findChild<SettingsCategoryTabs*>();
    ASSERT_NE(tabs, nullptr);
    // This is the tab of the category already on show, so clicking it moves the focus without
    // replacing the page under test.
    QPushButton* tab = tabs->tab(SettingsCategory::app);
    QWidget* elsewhere = view->sidebar()->rowFor(DashboardPane::settings);
    for (QAbstractButton* clicked : std::initializer_list<QAbstractButton*>{box, tab}) {
        const std::string what = clicked->metaObject()->className();
        // Tab marks the window as used by keyboard, and Qt's styles go on drawing their focus
        // frames after that, even for a control focused by the mouse. Without these presses the
        // test would not meet the case it is about.
        tabTo(*box);
        for (int press = 0; press < 3; ++press) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(6, clicked->height() / 2));
        ASSERT_TRUE(clicked->hasFocus()) << what;
        EXPECT_EQ(FocusRing::ringedWidget(), nullptr) << what;
        // The picture is taken after the click, so both grabs show the control in the same checked
        // state. Only the focus differs between them, and any difference in pixels is therefore a
        // frame.
        const QImage withFocus = clicked->grab().toImage();
        elsewhere->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(clicked->grab().toImage(), withFocus) << what << " draws a focus frame";
    }
}

// After a Check, a click on another provider's row leaves the focus on that row: the row checked
// keeps no frame, and Space there selects nothing else.
TEST_F(DashboardInputTest, AfterACheckTheProviderRowClickedHoldsTheFocus) {
    showSettings(SettingsCategory::summary);
    // Joins the provider set up by the fixture, giving the two rows that the test moves between.
    model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama);
    QCoreApplication::processEvents();
    auto* group = view->contentArea()->findChild<SummarySettingsGroup*>();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->providerRows().size(), 2u);
    // The ids are copied, and the rows are asked for again at each use, so nothing here depends on
    // a row object surviving a change of selection or a check.
    const std::string first = group->providerRows()[0].id;
    const std::string second = group->providerRows()[1].id;
    tabTo(*group->providerRows()[1].select);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::mouseClick(group->providerRows()[0].select, Qt::LeftButton);
    test::settle(20);
    ASSERT_EQ(model->settings().summaryProviderList().selectedID, first);
    QTest::mouseClick(group->checkButton(), Qt::LeftButton);
    // The button is off while a check runs, so its coming back marks the end. The outcome of the
    // check does not matter here, only what it does to the focus.
    ASSERT_TRUE(test::waitUntil([&] { return group->checkButton()->isEnabled(); }, 10000));

    QTest::mouseClick(group->providerRows()[1].select, Qt::LeftButton);
    test::settle(20);
    ASSERT_EQ(model->settings().summaryProviderList().selectedID, second);
    EXPECT_EQ(QApplication::focusWidget(), group->providerRows()[1].select);
    EXPECT_EQ(FocusRing::ringedWidget(), nullptr);
    EXPECT_FALSE(group->providerRows()[0].select->hasFocus());
    // Space presses whatever has the focus. Had the focus gone back to the row that was checked,
    // this would select the first provider again, and the comparison below would fail.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Space);
    test::settle(20);
    EXPECT_EQ(model->settings().summaryProviderList().selectedID, second);
}

// Tab goes through the meetings as they stand on screen, then to "More"; a meeting that arrives
// on top while the pane shows is visited first.
TEST_F(DashboardInputTest, TabVisitsTheMeetingsInTheirOrderThenMore) {
    showMeetings({"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"});
    auto* more = control<QToolButton>(QStringLiteral("More"));
    ASSERT_NE(more, nullptr);
    // Checks that titles, delete buttons and "More" come in rising order along the walk. Other
    // controls may lie between them, since only the order is compared.
    const auto checkOrder = [&](const std::string& when) {
        RecentMeetingsTable* table = shownTable();
        ASSERT_NE(table, nullptr) << when;
        const std::vector<QWidget*> visited = tabWalk(more);
        // A control that was not visited gets the index visited.size(), one past the end, which is
        // why the check on "More" asks for an index below that size.
        const auto place = [&](const QWidget* widget) {
            return std::find(visited.begin(), visited.end(), widget) - visited.begin();
        };
        ASSERT_FALSE(table->rows().empty()) << when;
        ASSERT_LT(std::size_t(place(more)), visited.size()) << when << ": More is out of Tab's reach";
        // Starting at -1 lets the first title pass even at index 0.
        std::ptrdiff_t previous = -1;
        for (const RecentMeetingRow* row : table->rows()) {
            const std::ptrdiff_t title = place(row->titleField());
            EXPECT_GT(title, previous) << when << ": " << row->meeting().title;
            // Keeping the maximum carries an unreached control's index forward. If a delete button
            // is missing from a walk of 20 stops, its place is 20, and then no later title, nor
            // "More", can be greater, so the gap is reported.
            previous = std::max(previous, title);
            const std::ptrdiff_t remove = place(row->deleteButton());
            EXPECT_GT(remove, title) << when << ": " << row->meeting().title;
            previous = std::max(previous, remove);
        }
        EXPECT_GT(place(more), previous) << when;
    };
    checkOrder("at first");

    // The list changes while its pane is on show, so the new row is created after the others. Qt's
    // Tab order follows creation unless it is set, and the second check would then find the new
    // meeting last.
    showMeetings({"new", "m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"});
    ASSERT_EQ(shownTable()->rows().front()->meeting().title, "Meeting new");
    checkOrder("after a meeting arrived");
}

}  // namespace
}  // namespace corvane
