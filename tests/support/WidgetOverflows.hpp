#pragma once
// The widgets of a laid-out window that run outside their parent: past the parent's edge a widget
// is cut off (a card wider than its column, a button past the pane's right edge), unless it is a
// scroll area's content along a direction the area scrolls. The screenshot tool's check and the
// views' tests share it. Qt widgets only; include it where the Qt layer is linked.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QStackedLayout>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace corvane::test {

// What names a widget in a report: its class, then its object name, accessible name or text.
inline QString describeWidget(const QWidget& widget) {
    QString name = widget.objectName();
    if (name.isEmpty()) name = widget.accessibleName();
    if (const auto* label = qobject_cast<const QLabel*>(&widget); name.isEmpty() && label)
        name = label->text().left(40);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); name.isEmpty() && button)
        name = button->text().left(40);
    const QString type = QString::fromLatin1(widget.metaObject()->className());
    return name.isEmpty() ? type : QStringLiteral("%1 \"%2\"").arg(type, name);
}

// Whether `widget` is the content of a scroll area that may scroll it along `orientation`: past its
// viewport along that direction the content is scrolled to, not cut.
inline bool scrolledAlong(const QWidget& widget, Qt::Orientation orientation) {
    const QWidget* viewport = widget.parentWidget();
    const auto* area =
        viewport ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    if (!area || area->viewport() != viewport) return false;
    const Qt::ScrollBarPolicy policy =
        orientation == Qt::Horizontal ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy();
    return policy != Qt::ScrollBarAlwaysOff;
}

// One line per widget shown in `root` that runs outside its parent: "<widget> at <x>,<y> <w>x<h>
// runs <n> px past the right of <parent> (<w>x<h>)". A widget may overflow on purpose (property
// "overflowOnPurpose").
inline QStringList widgetOverflows(const QWidget& root) {
    QStringList found;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&root) ||
            widget->property("overflowOnPurpose").toBool())
            continue;
        const QWidget* parent = widget->parentWidget();
        if (!parent || widget->width() <= 0 || widget->height() <= 0) continue;
        const QRect box = widget->geometry();
        const QRect room = parent->rect();
        QStringList sides;
        if (!scrolledAlong(*widget, Qt::Horizontal)) {
            if (box.left() < room.left())
                sides << QStringLiteral("%1 px past the left").arg(room.left() - box.left());
            if (box.right() > room.right())
                sides << QStringLiteral("%1 px past the right").arg(box.right() - room.right());
        }
        if (!scrolledAlong(*widget, Qt::Vertical)) {
            if (box.top() < room.top())
                sides << QStringLiteral("%1 px past the top").arg(room.top() - box.top());
            if (box.bottom() > room.bottom())
                sides << QStringLiteral("%1 px past the bottom").arg(box.bottom() - room.bottom());
        }
        if (sides.isEmpty()) continue;
        found << QStringLiteral("%1 at %2,%3 %4x%5 runs %6 of %7 (%8x%9)")
                     .arg(describeWidget(*widget))
                     .arg(box.x())
                     .arg(box.y())
                     .arg(box.width())
                     .arg(box.height())
                     .arg(sides.join(QStringLiteral(", ")), describeWidget(*parent))
                     .arg(room.width())
                     .arg(room.height());
    }
    return found;
}

// The widgets a layout places, through its nested layouts.
inline void collectLaidOut(const QLayout& layout, std::vector<const QWidget*>& widgets) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (const QWidget* widget = item->widget()) {
            widgets.push_back(widget);
        } else if (const QLayout* inner = item->layout()) {
            collectLaidOut(*inner, widgets);
        }
    }
}

// One line per pair of widgets shown in `root` that one layout places over each other (a layout
// given less room than its widgets need squeezes them onto one another): "<widget> at <x>,<y>
// <w>x<h> overlaps <widget> at ... by <n> px".
inline QStringList widgetOverlaps(const QWidget& root) {
    QStringList found;
    std::vector<const QWidget*> owners = {&root};
    for (const QWidget* widget : root.findChildren<QWidget*>()) owners.push_back(widget);
    for (const QWidget* owner : owners) {
        const QLayout* layout = owner->layout();
        if (!layout || !owner->isVisibleTo(&root) || qobject_cast<const QStackedLayout*>(layout)) continue;
        std::vector<const QWidget*> placed;
        collectLaidOut(*layout, placed);
        std::erase_if(placed, [&](const QWidget* widget) {
            return !widget->isVisibleTo(&root) || widget->width() <= 0 || widget->height() <= 0;
        });
        for (std::size_t first = 0; first < placed.size(); ++first)
            for (std::size_t second = first + 1; second < placed.size(); ++second) {
                const QRect overlap = placed[first]->geometry() & placed[second]->geometry();
                if (overlap.isEmpty()) continue;
                const auto where = [](const QWidget& widget) {
                    const QRect box = widget.geometry();
                    return QStringLiteral("%1 at %2,%3 %4x%5")
                        .arg(describeWidget(widget))
                        .arg(box.x())
                        .arg(box.y())
                        .arg(box.width())
                        .arg(box.height());
                };
                found << QStringLiteral("%1 overlaps %2 by %3 px")
                             .arg(where(*placed[first]), where(*placed[second]))
                             .arg(std::min(overlap.width(), overlap.height()));
            }
    }
    return found;
}

}  // namespace corvane::test
