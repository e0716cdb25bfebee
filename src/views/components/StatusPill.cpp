/*
 * Draws a rounded pill with a coloured dot, a title and, while recording, a duration. The state
 * setters all pass through showStateForm(), which stores the content and then fixes the size from
 * sizeHint(); the constructor taking a text and a colour sets its content directly. Measuring and
 * painting share durationWidth() and the same fonts, so a change to the spacing in one of
 * sizeHint(), displayedText() and paintEvent() has to be made in the others too.
 */
#include "views/components/StatusPill.hpp"

#include <QPainter>
#include <algorithm>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

StatusPill::StatusPill(QWidget* parent) : QWidget(parent) {
    // Gives the pill its text, size and accessible name before any caller sets a state.
    setAppState(AppState::idle);
}

// Padding and spacing are set in the initialiser list because sizeHint() reads them in the body.
StatusPill::StatusPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), padding_(10), spacing_(6) {
    setFixedSize(sizeHint());
    setAccessibleName(text);
}

QString StatusPill::title(AppState state) {
    switch (state) {
        case AppState::idle:
            return corvane::text("Idle");
        case AppState::needsPermissions:
            return corvane::text("Needs setup");
        case AppState::recording:
            return corvane::text("Recording");
        case AppState::processing:
            return corvane::text("Processing");
        // Leaves the switch for the return below, which also catches a value not listed here.
        case AppState::error:
            break;
    }
    return corvane::text("Error");
}

QColor StatusPill::color(AppState state) {
    switch (state) {
        case AppState::idle:
            return CVDesign::green();
        case AppState::needsPermissions:
        case AppState::processing:
            return CVDesign::yellow();
        case AppState::recording:
        case AppState::error:
            break;
    }
    return CVDesign::red();
}

// A duration passed with a state other than recording is dropped. Recording asks for 212 even
// without a duration, so the pill need not widen when one arrives.
void StatusPill::setAppState(AppState state, std::optional<double> recordingDuration) {
    showStateForm(title(state), color(state),
                  state == AppState::recording && recordingDuration
                      ? DashboardFormatters::duration(*recordingDuration)
                      : QString(),
                  state == AppState::recording ? 212 : 116);
}

// Not an AppState of its own: the next setAppState() replaces it.
void StatusPill::setStartingRecording() {
    showStateForm(corvane::text("Starting"), CVDesign::yellow(), QString(), 116);
}

void StatusPill::showStateForm(const QString& title, const QColor& color, const QString& duration,
                               int width) {
    text_ = title;
    color_ = color;
    duration_ = duration;
    fixedWidth_ = width;
    // Comes after the assignments above, since sizeHint() measures the new text, duration and
    // width.
    setFixedSize(sizeHint());
    setAccessibleName(duration_.isEmpty() ? text_ : text_ + QLatin1Char(' ') + duration_);
    // The size is often unchanged, as when only the duration advances, and then resizing alone
    // would not cause a repaint.
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics(CVTypography::captionSemibold());
    const int duration = durationWidth();
    // The duration brings a second gap with it only when there is one. Against a design width of
    // 116, a natural width of 90 gives 116 and one of 130 gives 130.
    const int natural = 2 * padding_ + dotSide + spacing_ + TextFit::width(metrics, text_) +
                        (duration ? spacing_ + duration : 0);
    // The design's width, or wider where a language's state name needs it.
    if (fixedWidth_) return {std::max(*fixedWidth_, natural), pillHeight};
    return {natural, pillHeight};
}

// Includes 4 of extra space before the duration; 0 means there is none, and callers test for that
// to leave out its gap.
int StatusPill::durationWidth() const {
    return duration_.isEmpty() ? 0
                               : 4 + TextFit::width(QFontMetrics(CVTypography::captionMedium()), duration_);
}

// When room is short the title is cut and the duration keeps its full width. With 90 available, a
// duration of 44 and a spacing of 6, the title gets 40.
QString StatusPill::displayedText() const {
    const int available = width() - 2 * padding_ - dotSide - spacing_;
    const int duration = durationWidth();
    return TextFit::elided(QFontMetrics(CVTypography::captionSemibold()), text_, Qt::ElideRight,
                           std::max(0, available - duration - (duration ? spacing_ : 0)));
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedBox::paint(painter, QRectF(rect()), 8, CVDesign::controlBackground(), CVDesign::hairline(), 1);
    const QFontMetrics titleMetrics(CVTypography::captionSemibold());
    const int durationWidth = this->durationWidth();
    const QString title = displayedText();
    // Measures the title as cut, so the centring below fits what is really drawn.
    const int titleWidth = TextFit::width(titleMetrics, title);
    const int contentWidth = dotSide + spacing_ + titleWidth + (durationWidth ? spacing_ + durationWidth : 0);
    // The content is centred in the fixed frame.
    int x = std::max(padding_, (width() - contentWidth) / 2);
    // Needed again here, because RoundedBox::paint() restores the painter's state before
    // returning.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(x, (height() - dotSide) / 2.0, dotSide, dotSide));
    x += dotSide + spacing_;
    painter.setFont(CVTypography::captionSemibold());
    painter.setPen(CVDesign::primaryText());
    painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (durationWidth) {
        // Steps over the 4 that durationWidth() counts in, so the duration ends where the centred
        // content does.
        x += titleWidth + spacing_ + 4;
        painter.setFont(CVTypography::captionMedium());
        painter.setPen(CVDesign::secondaryText());
        painter.drawText(QRect(x, 0, durationWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, duration_);
    }
}

}  // namespace corvane
