#include "views/panes/StatusBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "views/components/ElidedLabel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {

StatusBanner::StatusBanner(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      message_(new ElidedLabel({}, CVTypography::caption(), CVDesign::green(), Qt::ElideRight, this)) {
    icon_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(icon_);
    layout->addWidget(message_, 1);
    setMessage({}, false);
}

void StatusBanner::setMessage(const QString& message, bool isError) {
    isError_ = isError;
    const QColor& color = isError ? CVDesign::red() : CVDesign::green();
    SymbolIcons::apply(*icon_, isError ? "exclamationmark.triangle.fill" : "arrow.clockwise", color,
                       CVTypography::caption().pixelSize() + 2);
    message_->setColor(color);
    message_->setText(message);
    setAccessibleName(message);
}

}  // namespace corvane
