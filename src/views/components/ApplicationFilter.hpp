#pragma once
#include <QCoreApplication>

namespace corvane {

// Installs an application-wide event filter of type `Filter` once: the application owns it, and
// a second call while one is installed does nothing. `make` builds it with the application as
// its parent (the filters keep their constructors to themselves).
template <typename Filter, typename Make>
void installApplicationFilterOnce(Make make) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr ||
        application->findChild<Filter*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    application->installEventFilter(make(application));
}

}  // namespace corvane
