// The dashboard under the mouse wheel and the keyboard, in a shown window.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardPane.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "support/QtApplication.hpp"
#include "views/components/FocusRing.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/components/ToggleSwitch.hpp"
#include "views/design/CVDesign.hpp"
#include "views/settings/WindowObserverSettingsView.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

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
    return {};
}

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

class DashboardInputTest : public ::testing::Test {
  protected:
    DashboardInputTest() {
        model = std::make_unique<test::RigViewModel>(rig);
        view = std::make_unique<DashboardView>(*model, store);
        view->resize(940, 620);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    ~DashboardInputTest() override {
        view.reset();
        model->stopRefreshing();
    }
    QAbstractScrollArea* scrollingPane(QWidget& widget) const {
        for (QWidget* at = widget.parentWidget(); at != nullptr; at = at->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) return area;
        return nullptr;
    }
    // The visible drop-downs, spin boxes and sliders of the shown pane, scroll bars aside.
    std::vector<QWidget*> valueControls() const {
        std::vector<QWidget*> found;
        for (QWidget* widget : view->contentArea()->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || qobject_cast<QScrollBar*>(widget) != nullptr)
                continue;
            if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                qobject_cast<QAbstractSlider*>(widget))
                found.push_back(widget);
        }
        return found;
    }

    test::DashboardRig rig;
    std::shared_ptr<InAppNotificationStore> store = std::make_shared<InAppNotificationStore>();
    std::unique_ptr<DashboardViewModel> model;
    std::unique_ptr<DashboardView> view;
};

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
    EXPECT_GE(tried, 3);
    EXPECT_GE(spinBoxes, 2) << "the window observer's timings";

    // Once the user has chosen the control, the wheel is its own.
    view->navigation().setSelectedSettingsCategory(SettingsCategory::transcription);
    QCoreApplication::processEvents();
    QAbstractSlider* slider = view->contentArea()->findChild<QAbstractSlider*>(QString());
    for (QAbstractSlider* found : view->contentArea()->findChildren<QAbstractSlider*>())
        if (qobject_cast<QScrollBar*>(found) == nullptr && found->isVisible()) slider = found;
    ASSERT_NE(slider, nullptr);
    slider->setValue(slider->maximum() - 1);
    slider->setFocus(Qt::TabFocusReason);
    wheelDownOver(*slider);
    EXPECT_NE(slider->value(), slider->maximum() - 1);
}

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
        view->setFocus(Qt::OtherFocusReason);
        QImage previous = view->grab().toImage();
        for (int press = 0; press < 14; ++press) {
            QWidget* from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr);
            QTest::keyClick(from, Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget* focused = QApplication::focusWidget();
            const std::string where = std::string(DashboardPanes::rawValue(pane)) + " press " +
                                      std::to_string(press + 1) + " on " +
                                      (focused ? focused->metaObject()->className() : "nothing") + " " +
                                      (focused ? focused->accessibleName().toStdString() : "");
            ASSERT_NE(focused, nullptr) << where;
            EXPECT_EQ(FocusRing::ringedWidget(), focused) << where;
            const QImage shown = view->grab().toImage();
            EXPECT_NE(shown, previous) << where;
            previous = shown;

            QWidget* ring = view->findChild<QWidget*>(QStringLiteral("focusRing"));
            ASSERT_NE(ring, nullptr) << where;
            ring->hide();
            const QImage under = view->grab().toImage();
            ring->show();
            const QRect box = ring->geometry();
            int strong = 0;
            for (const QPoint at :
                 {QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom()),
                  QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y())}) {
                if (!under.rect().contains(at) || shown.pixelColor(at) == under.pixelColor(at)) continue;
                EXPECT_GE(contrast(shown.pixelColor(at), under.pixelColor(at)), 3.0)
                    << where << " at " << at.x() << "," << at.y();
                ++strong;
            }
            EXPECT_GE(strong, 1) << where;
        }
    }
}

// A dialog's buttons show the ring as the panes' controls do.
TEST_F(DashboardInputTest, TheRingFollowsTabThroughADialog) {
    QMessageBox box(view.get());
    box.setText(QStringLiteral("Save the changes to the settings?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.show();
    box.activateWindow();
    // Under a window manager the dashboard may take the activation back for a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (QApplication::activeWindow() != &box) box.activateWindow();
        return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == &box;
    }));
    QImage previous = box.grab().toImage();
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
    for (QWidget* widget : view->contentArea()->findChildren<QWidget*>())
        if (widget->isVisible() && (widget->focusPolicy() & Qt::ClickFocus) && widget->isEnabled() &&
            qobject_cast<QScrollBar*>(widget) == nullptr && widget->width() > 20) {
            field = widget;
            break;
        }
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(FocusRing::ringedWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(FocusRing::ringedWidget(), QApplication::focusWidget());
}

}  // namespace
}  // namespace corvane
