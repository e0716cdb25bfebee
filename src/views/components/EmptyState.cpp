/*
 * Stacks a symbol, a title and a wrapping message in a column and settles its height with the
 * parent layout. The constructor builds the column between two stretches; sizeHint() then asks for
 * the full height, while minimumSizeHint() works out how far the block may shrink. That minimum
 * depends on the present width, so each resize has the layout ask again.
 */
#include "views/components/EmptyState.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"

namespace corvane {
namespace {

// The symbol on a pale circle with a faint outline.
class SymbolCircle : public QWidget {
  public:
    SymbolCircle(std::string_view symbol, QWidget* parent) : QWidget(parent) {
        setFixedSize(EmptyState::circleSide, EmptyState::circleSide);
        // The hero font's glyphs are about as high as its pixel size.
        iconSide_ = CVTypography::iconHero().pixelSize();
        icon_ = SymbolIcons::tinted(symbol, CVDesign::secondaryText(), iconSide_);
        setProperty(SymbolIcons::symbolProperty, QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(CVDesign::white(0.72));
        painter.setPen(QPen(CVDesign::black(0.12), 1));
        // Half a pixel in on each side, so the outline, 1 wide and centred on its path, stays
        // inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        icon_.paint(&painter,
                    QRect((width() - iconSide_) / 2, (height() - iconSide_) / 2, iconSide_, iconSide_));
    }

  private:
    QIcon icon_;
    int iconSide_;
};

}  // namespace

EmptyState::EmptyState(std::string systemImage, const QString& title, const QString& message, int height,
                       QWidget* parent)
    : QWidget(parent),
      height_(height),
      title_(ViewStyle::label(title, CVTypography::sectionTitle(), CVDesign::primaryText(), this)),
      message_(ViewStyle::label(message, CVTypography::body(), CVDesign::secondaryText(), this)) {
    setMaximumHeight(height);
    // Vertically the size hint is a ceiling: the block does not grow past it but may shrink to
    // minimumSizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // With its twin at the end this centres the content, and gives up its room first when height
    // is short.
    column->addStretch(1);
    auto* circle = new SymbolCircle(systemImage, this);
    setProperty(SymbolIcons::symbolProperty, circle->property(SymbolIcons::symbolProperty));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(10);
    title_->setAlignment(Qt::AlignCenter);
    texts->addWidget(title_, 0, Qt::AlignHCenter);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setMaximumWidth(messageMaximumWidth);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred, as wide as the block allows up to its limit, wrapping within it.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(0);
    messageRow->addWidget(message_, 1);
    messageRow->addStretch(0);
    texts->addLayout(messageRow);
    column->addLayout(texts);
    column->addStretch(1);
}

QSize EmptyState::sizeHint() const {
    return {QWidget::sizeHint().width(), height_};
}

QSize EmptyState::minimumSizeHint() const {
    const int messageWidth = std::min(messageMaximumWidth, std::max(1, width()));
    // The 16 and 10 repeat the spacings set in the constructor and must change with them. A title
    // 24 high and a message 40 high give 88 + 16 + 24 + 10 + 40 = 178: a block of 260 may shrink
    // to 178, one of 150 stays at 150.
    const int content =
        circleSide + 16 + title_->sizeHint().height() + 10 + message_->heightForWidth(messageWidth);
    return {QWidget::minimumSizeHint().width(), std::min(height_, content)};
}

void EmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The message wraps anew at another width, and may need another height.
    updateGeometry();
}

}  // namespace corvane
