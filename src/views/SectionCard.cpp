/*
 * Sets up a card's fill, corners, shadow and vertical layout; widgets added later stack below the
 * title, if there is one.
 */
#include "views/SectionCard.hpp"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

#include "views/CVDesign.hpp"
#include "views/CVTypography.hpp"

namespace corvane {

SectionCard::SectionCard(const std::optional<QString>& title, QWidget* parent)
    : RoundedBox(parent), layout_(new QVBoxLayout(this)) {
    setFill(CVDesign::cardBackground());
    setRadius(cornerRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    layout_->setAlignment(Qt::AlignTop);
    // An empty string still adds a label; only a missing title leaves title_ null.
    if (title) {
        title_ = new QLabel(*title, this);
        title_->setTextFormat(Qt::PlainText);
        title_->setFont(CVTypography::sectionTitle());
        layout_->addWidget(title_);
    }
    // A widget holds one graphics effect and owns it, so setting another on the card would delete
    // this shadow.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(CVDesign::black(0.05));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
}

void SectionCard::addWidget(QWidget* widget, int stretch) {
    layout_->addWidget(widget, stretch);
}

}  // namespace corvane
