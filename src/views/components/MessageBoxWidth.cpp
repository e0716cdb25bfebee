#include "views/components/MessageBoxWidth.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "views/components/ApplicationFilter.hpp"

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
    return false;
}

}  // namespace corvane
