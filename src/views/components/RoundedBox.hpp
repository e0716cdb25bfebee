#pragma once
#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

namespace corvane {

// A plain container drawn as a filled rounded rectangle with an optional outline: the card,
// field and row backgrounds of the dashboard. Its corners are circular arcs of the given radius.
class RoundedBox : public QWidget {
    Q_OBJECT

  public:
    explicit RoundedBox(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    // A width of 0 draws no outline.
    void setOutline(const QColor& color, qreal width);
    void setRadius(qreal radius);

    const QColor& fill() const { return fill_; }
    const QColor& outlineColor() const { return outline_; }
    qreal outlineWidth() const { return outlineWidth_; }
    qreal radius() const { return radius_; }

    // The same drawing for widgets that paint themselves; the outline lies inside the rectangle.
    static void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                      const QColor& outline = Qt::transparent, qreal outlineWidth = 0);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_ = Qt::transparent;
    QColor outline_ = Qt::transparent;
    qreal outlineWidth_ = 0;
    qreal radius_ = 8;
};

}  // namespace corvane
