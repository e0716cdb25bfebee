#include "views/components/FocusChain.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLayout>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <tuple>

namespace corvane::FocusChain {
namespace {

bool takesTab(const QWidget& widget) {
    return !widget.isWindow() && (widget.focusPolicy() & Qt::TabFocus);
}

// A control Tab stops at: one that takes the focus itself or hands it to a part of itself; one
// whose focus goes to a control elsewhere is that control's business.
bool isStop(const QWidget& widget) {
    const QWidget* proxy = widget.focusProxy();
    return takesTab(widget) && (proxy == nullptr || widget.isAncestorOf(proxy));
}

void collect(QWidget& widget, std::vector<QWidget*>& out);

// A layout's items in the order they are drawn.
std::vector<QLayoutItem*> drawnItems(QLayout& layout) {
    std::vector<QLayoutItem*> items;
    if (auto* grid = qobject_cast<QGridLayout*>(&layout)) {
        std::vector<std::tuple<int, int, QLayoutItem*>> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            cells.emplace_back(row, column, grid->itemAt(i));
        }
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        for (const auto& cell : cells) items.push_back(std::get<2>(cell));
        return items;
    }
    for (int i = 0; i < layout.count(); ++i) items.push_back(layout.itemAt(i));
    if (auto* box = qobject_cast<QBoxLayout*>(&layout);
        box != nullptr &&
        (box->direction() == QBoxLayout::BottomToTop || box->direction() == QBoxLayout::RightToLeft))
        std::reverse(items.begin(), items.end());
    return items;
}

void collectLayout(QLayout& layout, std::vector<QWidget*>& out, QSet<const QWidget*>& placed) {
    for (QLayoutItem* item : drawnItems(layout)) {
        if (QWidget* widget = item->widget()) {
            placed.insert(widget);
            collect(*widget, out);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(*inner, out, placed);
        }
    }
}

void collectChildren(QWidget& widget, std::vector<QWidget*>& out) {
    QSet<const QWidget*> placed;
    if (QLayout* layout = widget.layout()) collectLayout(*layout, out, placed);
    std::vector<QWidget*> rest;
    for (QObject* child : widget.children())
        if (auto* each = qobject_cast<QWidget*>(child);
            each != nullptr && !each->isWindow() && !placed.contains(each))
            rest.push_back(each);
    std::stable_sort(rest.begin(), rest.end(), [](const QWidget* a, const QWidget* b) {
        return std::make_pair(a->y(), a->x()) < std::make_pair(b->y(), b->x());
    });
    for (QWidget* each : rest) collect(*each, out);
}

void collect(QWidget& widget, std::vector<QWidget*>& out) {
    if (isStop(widget)) {
        out.push_back(&widget);
        // Qt keeps the parts of a control that hands its focus to one of them in their order.
        if (widget.focusProxy() != nullptr) return;
    }
    collectChildren(widget, out);
}

}  // namespace

std::vector<QWidget*> laidOutControls(QWidget& container) {
    std::vector<QWidget*> controls;
    collectChildren(container, controls);
    return controls;
}

void chain(QWidget& container, const std::vector<QWidget*>& controls) {
    if (controls.empty()) return;
    // The container itself when Tab stops there, else the stop before it, its own controls
    // (which earlier chaining may have put before it) left out.
    QWidget* before = &container;
    while (before != nullptr && before != container.window() &&
           (!takesTab(*before) || (before != &container && container.isAncestorOf(before))))
        before = before->previousInFocusChain();
    if (before != nullptr && before != container.window()) QWidget::setTabOrder(before, controls.front());
    for (std::size_t k = 1; k < controls.size(); ++k) QWidget::setTabOrder(controls[k - 1], controls[k]);
}

void followLayout(QWidget& container) {
    chain(container, laidOutControls(container));
}

}  // namespace corvane::FocusChain
