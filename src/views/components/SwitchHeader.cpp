/*
 * Lays out a switch beside a title with a status line under it, on a faint rounded band. A user's
 * click leaves through toggled(), while the status text and its colour are written in setOn(), so
 * the owner calls setOn() to make them follow the new state.
 */
#include "views/components/SwitchHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "views/components/ToggleSwitch.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

SwitchHeader::SwitchHeader(const QString& title, const QFont& titleFont, QWidget* parent)
    : RoundedBox(parent),
      switch_(new ToggleSwitch(title, this)),
      title_(ViewStyle::label(title, titleFont, CVDesign::primaryText(), this)),
      status_(ViewStyle::label(QString(), CVTypography::caption(), CVDesign::secondaryText(), this)) {
    setFill(CVDesign::black(0.025));
    setRadius(8);
    setMinimumHeight(46);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    layout->addWidget(switch_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    texts->addWidget(status_);
    layout->addLayout(texts);
    layout->addStretch(1);
    connect(switch_, &ToggleSwitch::toggled, this, &SwitchHeader::toggled);
    // The status label is created empty; this gives it its first text and colour.
    setOn(false);
}

void SwitchHeader::setOn(bool on) {
    {
        // setChecked() emits toggled() on a change, which the constructor forwards; blocking it
        // keeps a state set from code from looking like a user's click.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(on);
    }
    status_->setText(text(on ? "Enabled" : "Disabled"));
    ViewStyle::setColor(*status_, QPalette::WindowText, on ? CVDesign::green() : CVDesign::secondaryText());
}

}  // namespace corvane
