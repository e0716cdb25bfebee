#include "views/components/OutlinedList.hpp"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"

namespace corvane {
namespace {

// Drawn over the rows, so the outline is never hidden by a row's fill.
class Outline : public QWidget {
  public:
    explicit Outline(QWidget* list) : QWidget(list) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        list->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        RoundedBox::paint(painter, QRectF(rect()), OutlinedList::cornerRadius, Qt::transparent,
                          CVDesign::hairline(), 1);
    }
};

}  // namespace

OutlinedList::OutlinedList(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    outline_ = new Outline(this);
}

void OutlinedList::setRows(const std::vector<QWidget*>& rows) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // A row may go while one of its own buttons is still handling a click.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index > 0) {
            auto* divider = new QWidget(this);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            ViewStyle::setColor(*divider, QPalette::Window, CVDesign::hairline());
            column->addWidget(divider);
            divider->show();
        }
        if (rows[index]->parentWidget() != this) rows[index]->setParent(this);
        column->addWidget(rows[index]);
        // At once, not on the next turn of the event loop, so the list never shows up empty.
        rows[index]->show();
    }
    // New rows stack above older siblings: without a resize to raise it, the outline would be
    // drawn under them.
    outline_->raise();
}

int OutlinedList::dividerCount() const {
    return findChildren<QWidget*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly).size();
}

}  // namespace corvane
