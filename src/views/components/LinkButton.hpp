#pragma once
#include <QAbstractButton>

namespace corvane {

// A button drawn as bare coloured text with no bezel or margin ("Download update", the web-site
// link), so it lines up with the labels above it.
class LinkButton : public QAbstractButton {
    Q_OBJECT

  public:
    LinkButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

}  // namespace corvane
