#pragma once
#include <QWidget>

namespace corvane {

// A provider kind's settings view inside the summary tab. It reads its binding afresh on
// `refresh`, which the tab calls whenever the working copy changes.
class SummaryProviderSettingsView : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    virtual void refresh() = 0;
};

}  // namespace corvane
