#include "views/components/SectionCard.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"

namespace corvane {
namespace {

constexpr qreal kShadowBlurRadius = 10;
constexpr QPointF kShadowOffset(0, 3);
// How far past a corner's curve the blur and the offset still shape the shadow.
constexpr int kStraightAfter = 16;

// The shadow a QGraphicsDropShadowEffect casts from a card of this size and corner radius, over
// the card's area grown by the shadow margin: the effect runs once, in opaque black, over a
// stand-in of the card's shape, the stand-in is taken out again, and the colour applied.
QImage shadowImage(QSizeF card, qreal radius, const QColor& color, qreal devicePixelRatio) {
    const qreal margin = SectionCard::shadowMargin;
    const QRectF area(-margin, -margin, card.width() + 2 * margin, card.height() + 2 * margin);
    const auto render = [&](bool withShadow) {
        QGraphicsScene scene(area);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(), card), radius, radius);
        QGraphicsPathItem* standIn = scene.addPath(shape, Qt::NoPen, Qt::black);
        if (withShadow) {
            auto* effect = new QGraphicsDropShadowEffect;
            effect->setColor(Qt::black);
            effect->setBlurRadius(kShadowBlurRadius);
            effect->setOffset(kShadowOffset);
            standIn->setGraphicsEffect(effect);
        }
        QImage image((area.size() * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(), area.size()), area);
        return image;
    };
    QImage shadow = render(true);
    const QImage standIn = render(false);
    for (int y = 0; y < shadow.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        const auto* covered = reinterpret_cast<const QRgb*>(standIn.constScanLine(y));
        for (int x = 0; x < shadow.width(); ++x) {
            // Both are black, so only the alphas count: together = card + shadow × (1 − card).
            const int card = qAlpha(covered[x]);
            const double strength =
                card >= 255 ? 0.0 : std::max(0, qAlpha(line[x]) - card) / double(255 - card);
            line[x] = qPremultiply(
                qRgba(color.red(), color.green(), color.blue(), int(std::lround(strength * color.alpha()))));
        }
    }
    return shadow;
}

// Draws a card's shadow from an image made once per size, so that a repaint inside the card
// repaints only what changed; a graphics effect on the card would render and blur the whole
// card again for every repaint of any of its children.
class CardShadow : public QWidget {
  public:
    explicit CardShadow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("cardShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The blur reaches past the card into the margin around it; nothing there is cut.
        setProperty("overflowOnPurpose", true);
    }

    void setCard(QSize size, qreal radius) {
        if (size == card_ && radius == radius_) return;
        card_ = size;
        radius_ = radius;
        // Under the card's straight edges the card covers the shadow: nothing to draw there.
        const int margin = SectionCard::shadowMargin;
        const int corner = int(std::ceil(radius));
        const QRect inside(margin, margin, size.width(), size.height());
        setMask(QRegion(rect()) - QRegion(inside.adjusted(corner, 0, -corner, 0)) -
                QRegion(inside.adjusted(0, corner, 0, -corner)));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        // Along a straight edge the shadow is the same at every point: it is made once for a
        // card just big enough for both corners and the blur beside them, and its middle is
        // stretched, so a card a hundred rows high costs what a small one does.
        const int reach = int(std::ceil(radius_)) + kStraightAfter;
        const QSize made(std::min(card_.width(), 2 * reach + 1), std::min(card_.height(), 2 * reach + 1));
        if (image_.isNull() || imageCard_ != made || imageRadius_ != radius_ ||
            image_.devicePixelRatio() != ratio) {
            image_ = shadowImage(made, radius_, CVDesign::black(0.05), ratio);
            imageCard_ = made;
            imageRadius_ = radius_;
        }
        QPainter painter(this);
        if (made == card_) {
            painter.drawImage(0, 0, image_);
            return;
        }
        // Three bands each way: the edge with its corner, the stretched middle, the far edge.
        const auto bands = [](int madeLength, int length) {
            const int edge = SectionCard::shadowMargin + madeLength / 2;
            const int total = length + 2 * SectionCard::shadowMargin;
            const int madeTotal = madeLength + 2 * SectionCard::shadowMargin;
            struct Band {
                qreal from, to, sourceFrom, sourceTo;
            };
            return std::array<Band, 3>{
                Band{0, qreal(edge), 0, qreal(edge)},
                Band{qreal(edge), qreal(total - edge), qreal(edge), qreal(edge + 1)},
                Band{qreal(total - edge), qreal(total), qreal(madeTotal - edge), qreal(madeTotal)}};
        };
        const auto columns = bands(made.width(), card_.width());
        const auto rows = bands(made.height(), card_.height());
        for (const auto& row : rows)
            for (const auto& column : columns) {
                if (column.to <= column.from || row.to <= row.from) continue;
                const QRectF target(column.from, row.from, column.to - column.from, row.to - row.from);
                const QRectF source(column.sourceFrom * ratio, row.sourceFrom * ratio,
                                    (column.sourceTo - column.sourceFrom) * ratio,
                                    (row.sourceTo - row.sourceFrom) * ratio);
                painter.drawImage(target, image_, source);
            }
    }

  private:
    QSize card_;
    qreal radius_ = 0;
    QImage image_;
    QSize imageCard_;
    qreal imageRadius_ = 0;
};

}  // namespace

SectionCard::SectionCard(const std::optional<QString>& title, QWidget* parent)
    : RoundedBox(parent), layout_(new QVBoxLayout(this)) {
    setFill(CVDesign::cardBackground());
    setRadius(cornerRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    layout_->setAlignment(Qt::AlignTop);
    if (title) {
        title_ = new QLabel(*title, this);
        title_->setTextFormat(Qt::PlainText);
        title_->setFont(CVTypography::sectionTitle());
        layout_->addWidget(title_);
    }
    followParent();
}

SectionCard::~SectionCard() {
    delete shadow_.data();
}

void SectionCard::addWidget(QWidget* widget, int stretch) {
    layout_->addWidget(widget, stretch);
}

bool SectionCard::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            followParent();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            placeShadow();
            break;
        case QEvent::ShowToParent:
            if (shadow_) shadow_->show();
            break;
        case QEvent::HideToParent:
            if (shadow_) shadow_->hide();
            break;
        case QEvent::ZOrderChange:
            if (shadow_) shadow_->stackUnder(this);
            break;
        default:
            break;
    }
    return RoundedBox::event(event);
}

void SectionCard::followParent() {
    QWidget* parent = parentWidget();
    if (!parent || isWindow()) {
        delete shadow_.data();
        return;
    }
    if (!shadow_)
        shadow_ = new CardShadow(parent);
    else if (shadow_->parentWidget() != parent)
        shadow_->setParent(parent);
    shadow_->stackUnder(this);
    placeShadow();
    const bool hiddenOnPurpose =
        testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
    shadow_->setVisible(!hiddenOnPurpose);
}

void SectionCard::placeShadow() {
    if (!shadow_) return;
    const QRect card = geometry();
    shadow_->setGeometry(card.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
    static_cast<CardShadow*>(shadow_.data())->setCard(card.size(), radius());
}

}  // namespace corvane
