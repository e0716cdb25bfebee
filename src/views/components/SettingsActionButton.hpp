#pragma once
#include <QAbstractButton>

namespace corvane {

// A settings pane's text button ("Export Config", "Regenerate"): 38 high, the title with 16 on
// either side, on the control background with a hairline outline.
class SettingsActionButton : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int buttonHeight = 38;
    static constexpr int horizontalPadding = 16;

    explicit SettingsActionButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane
