/*
 * Lays out one flat button per settings category with thin separators between them, and styles the
 * selected one. A click and a call from code both go through setSelected(), but only a click emits
 * categorySelected. The buttons are kept in the order of DashboardPanes::allCategories(), and
 * later lookups go by that index, so the list must stay the same for the widget's lifetime.
 */
#include "views/settings/SettingsCategoryTabs.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

SettingsCategoryTabs::SettingsCategoryTabs(SettingsCategory selected, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    setFixedHeight(stripHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto categories = DashboardPanes::allCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const auto category = categories[i];
        auto* tab = new QPushButton(DashboardPanes::title(category), this);
        tab->setFont(CVTypography::bodyMedium());
        tab->setFlat(true);
        tab->setFixedHeight(stripHeight);
        // The tabs share the strip alike; a longer title ("Автоматизация") takes what it needs to
        // keep clear of its tab's edges, the others the rest.
        tab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The Ignored policy discards the button's own size hint, so this minimum is what protects
        // the title. A title 60 pixels wide gets at least 60 + 2 * 10 = 80.
        tab->setMinimumWidth(TextFit::width(QFontMetrics(tab->font()), tab->text()) + 2 * titlePadding);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setAccessibleName(DashboardPanes::title(category));
        connect(tab, &QPushButton::clicked, this, [this, category] {
            // Selects before emitting, so a listener that asks for selected() already gets the new
            // category.
            setSelected(category);
            emit categorySelected(category);
        });
        layout->addWidget(tab, 1);
        tabs_.push_back(tab);
        // No separator follows the last tab: four tabs would get three.
        if (i + 1 < categories.size()) {
            auto* separator = new QFrame(this);
            separator->setFixedSize(1, stripHeight);
            // A plain QFrame draws nothing itself; the filled background in the Window colour is
            // the visible line.
            separator->setAutoFillBackground(true);
            QPalette palette = separator->palette();
            palette.setColor(QPalette::Window, CVDesign::hairline());
            separator->setPalette(palette);
            layout->addWidget(separator);
            ++separators_;
        }
    }
    // Needs the finished tabs_, since it indexes a button for every category.
    setSelected(selected);
}

void SettingsCategoryTabs::setSelected(SettingsCategory category) {
    selected_ = category;
    const auto categories = DashboardPanes::allCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const bool on = categories[i] == category;
        // The strip's rounded ends clip the first and last cells.
        QString corners;
        if (i == 0) corners = QStringLiteral("border-top-left-radius: 9px; border-bottom-left-radius: 9px;");
        if (i + 1 == categories.size())
            corners = QStringLiteral("border-top-right-radius: 9px; border-bottom-right-radius: 9px;");
        // Restyles every tab, not just the two that changed, so the previous selection is cleared
        // without being tracked.
        tabs_[i]->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; %3 }")
                                    .arg(on ? QStringLiteral("white") : CVDesign::primaryText().name(),
                                         on ? CVDesign::accent().name() : QStringLiteral("transparent"),
                                         corners));
        tabs_[i]->setProperty("selected", on);
    }
}

// Returns null for a category that is not in the list.
QPushButton* SettingsCategoryTabs::tab(SettingsCategory category) const {
    const auto categories = DashboardPanes::allCategories();
    for (std::size_t i = 0; i < categories.size(); ++i)
        if (categories[i] == category) return tabs_[i];
    return nullptr;
}

void SettingsCategoryTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius of 9 matches the corners of the end tabs, so a selected end tab follows the
    // outline's curve. Children paint over their parent, so the fill stays transparent and just
    // the border is drawn here.
    RoundedBox::paint(painter, QRectF(rect()), 9, Qt::transparent, CVDesign::black(0.14), 1);
}

}  // namespace corvane
