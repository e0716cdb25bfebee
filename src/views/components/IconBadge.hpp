#pragma once
#include <QWidget>
#include <string>

namespace corvane {

// A symbol centred on a filled circle: the permission rows' and notification rows' badges. The
// symbol is drawn at the size the icon font of a badge this big has.
class IconBadge : public QWidget {
    Q_OBJECT

  public:
    IconBadge(std::string systemImage, const QColor& foreground, const QColor& background, int size,
              QWidget* parent = nullptr);

    const QColor& background() const { return background_; }
    int iconSide() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string systemImage_;
    QColor background_;
    QIcon icon_;
};

}  // namespace corvane
