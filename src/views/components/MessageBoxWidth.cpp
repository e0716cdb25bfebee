#include "views/components/MessageBoxWidth.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "views/components/ApplicationFilter.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

void MessageBoxWidth::install() {
    installApplicationFilterOnce<MessageBoxWidth>(
        [](QObject* application) { return new MessageBoxWidth(application); });
}

bool MessageBoxWidth::eventFilter(QObject* watched, QEvent* event) {
    // Before the box's own show handling, which fixes its size from its labels'.
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr) return false;
    const QScreen* screen = box->screen();
    const int room = screen != nullptr ? screen->availableGeometry().width() / 2 : readableWidth;
    const int width = std::min(readableWidth, room);
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box->findChild<QLabel*>(QLatin1String(name))) {
            label->setWordWrap(true);
            label->setMinimumWidth(width);
        }
    }
    // The box's own sizing (at every layout request) unwraps the question and wraps it again
    // only where it would make the box wider than half the screen or 500 pixels: a question a
    // little longer than the column would stay on one line, cut at the column's edge. Left
    // without a least width, its whole line counts, and the box is as wide as it, or wraps it.
    if (auto* question = box->findChild<QLabel*>(QLatin1String("qt_msgbox_label"));
        question != nullptr && TextFit::width(question->fontMetrics(), question->text()) > width)
        question->setMinimumWidth(0);
    return false;
}

}  // namespace corvane
