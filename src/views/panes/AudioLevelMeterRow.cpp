/*
 * Shows one audio source as a row: icon, title over source line, a strip of level bars and a
 * status word. The setters compare the new value with the stored one and touch a child widget only
 * on a change, which keeps frequent polling cheap. The strip holds no level of its own but reads
 * the row's when it paints, so a new level must be stored before a repaint is requested. Bar
 * heights, lit bars and status word come from functions that depend on their arguments alone.
 */
#include "views/panes/AudioLevelMeterRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "views/components/ElidedLabel.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

// The level at which a bar reaches full height: with twelve bars, 1/12 for the first and exactly 1
// for the last.
double threshold(int index) {
    return double(index + 1) / AudioLevelMeterRow::barCount;
}

// The twelve capsules, each centred in the strip.
class BarStrip : public QWidget {
  public:
    explicit BarStrip(const AudioLevelMeterRow& row, QWidget* parent) : QWidget(parent), row_(row) {
        constexpr int count = AudioLevelMeterRow::barCount;
        // One gap fewer than bars, since none follows the last.
        setFixedSize(count * AudioLevelMeterRow::barWidth + (count - 1) * AudioLevelMeterRow::barSpacing,
                     AudioLevelMeterRow::stripHeight);
    }

  protected:
    // The meters are redrawn four times a second while the window is open, and the levels they
    // show come in twenty steps: each strip is drawn once per level and colour and then copied.
    void paintEvent(QPaintEvent*) override {
        const double level = row_.level();
        const qreal ratio = devicePixelRatioF();
        // Seventeen significant digits tell any two different doubles apart. The pixmap cache is
        // shared by the whole application, hence the prefix; rows with equal level, colour, scale
        // and size share one picture.
        const QString key = QStringLiteral("corvane-meter:%1:%2:%3:%4x%5")
                                .arg(level, 0, 'g', 17)
                                .arg(row_.color().rgba())
                                .arg(ratio)
                                .arg(width())
                                .arg(height());
        QPixmap strip;
        if (!QPixmapCache::find(key, &strip)) {
            strip = QPixmap(size() * ratio);
            strip.setDevicePixelRatio(ratio);
            strip.fill(Qt::transparent);
            QPainter painter(&strip);
            draw(painter, level);
            // Painting has to end before the pixmap is handed to the cache, which takes a copy of
            // it.
            painter.end();
            QPixmapCache::insert(key, strip);
        }
        QPainter(this).drawPixmap(0, 0, strip);
    }

  private:
    void draw(QPainter& painter, double level) const {
        painter.setRenderHint(QPainter::Antialiasing);
        for (int index = 0; index < AudioLevelMeterRow::barCount; ++index) {
            const double barHeight = AudioLevelMeterRow::barHeight(level, index);
            const QRectF bar(index * (AudioLevelMeterRow::barWidth + AudioLevelMeterRow::barSpacing),
                             (height() - barHeight) / 2, AudioLevelMeterRow::barWidth, barHeight);
            const QColor& fill =
                AudioLevelMeterRow::isBarLit(level, index) ? row_.color() : CVDesign::hairline();
            // A radius of half the width makes the ends full half circles.
            RoundedBox::paint(painter, bar, AudioLevelMeterRow::barWidth / 2.0, fill);
        }
    }

    // The row creates the strip as its own child and passes itself, so the reference needs no
    // separate lifetime handling.
    const AudioLevelMeterRow& row_;
};

}  // namespace

AudioLevelMeterRow::AudioLevelMeterRow(const QString& title, const std::string& source, const QString& detail,
                                       std::string systemImage, double level, const QColor& color,
                                       QWidget* parent)
    : QWidget(parent), subtitle_(displaySubtitle(source, detail)), level_(level), color_(color) {
    setFixedHeight(rowHeight);
    setAccessibleName(title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    SymbolIcons::apply(*icon, systemImage, CVDesign::secondaryText(), CVTypography::body().pixelSize());
    layout->addWidget(icon);

    auto* texts = new QWidget(this);
    texts->setFixedWidth(210);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* titleLabel = ViewStyle::label(title, CVTypography::body(), CVDesign::primaryText(), texts);
    column->addWidget(titleLabel);
    // Elided in the middle, so both the start of the source name and the end of the detail stay
    // readable.
    subtitleLabel_ = new ElidedLabel(subtitle_, CVTypography::caption(), CVDesign::secondaryText(),
                                     Qt::ElideMiddle, texts);
    column->addWidget(subtitleLabel_);
    layout->addWidget(texts);

    strip_ = new BarStrip(*this, this);
    strip_->setObjectName(QStringLiteral("bars"));
    layout->addWidget(strip_);

    status_ = ViewStyle::label(statusWord(level), CVTypography::caption(), CVDesign::secondaryText(), this);
    // Fixed both ways: the word changes with the level several times a second, and a label whose
    // size may change asks every layout up to the window to be worked out again.
    status_->setFixedSize(72, status_->sizeHint().height());
    layout->addWidget(status_);
    layout->addStretch(1);
}

void AudioLevelMeterRow::setSource(const std::string& source, const QString& detail) {
    // The composed text is compared, not its parts, so a source whose bracketed suffix alone
    // changed causes no update.
    QString subtitle = displaySubtitle(source, detail);
    if (subtitle == subtitle_) return;
    subtitle_ = std::move(subtitle);
    subtitleLabel_->setText(subtitle_);
}

void AudioLevelMeterRow::setLevel(double level) {
    // NaN never equals itself; two NaNs draw the same.
    if (level == level_ || (std::isnan(level) && std::isnan(level_))) return;
    level_ = level;
    // The word is refreshed at once, while update() only schedules a paint, so several changes in
    // one event loop pass are drawn together.
    showStatus();
    strip_->update();
}

// Affects the word alone: the bars go on showing the level, and the word for that level returns
// when the flag is cleared.
void AudioLevelMeterRow::setWithoutAudio(bool withoutAudio) {
    if (withoutAudio == withoutAudio_) return;
    withoutAudio_ = withoutAudio;
    showStatus();
}

void AudioLevelMeterRow::showStatus() {
    const QString word = withoutAudio_ ? text("No audio") : statusWord(level_);
    // The level moves far more often than the word does; equal text is skipped to spare the label
    // needless work.
    if (status_->text() != word) status_->setText(word);
}

QString AudioLevelMeterRow::displaySource(const std::string& source) {
    const QString trimmed = QString::fromStdString(source).trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("unavailable")) return text("Source unavailable");
    // Cuts from the last " [" on: "Mic [USB] [id7]" becomes "Mic [USB]". The space is part of the
    // match, so a name that is only "[id7]" stays whole.
    const qsizetype bracket = trimmed.lastIndexOf(QLatin1String(" ["));
    return bracket >= 0 ? trimmed.left(bracket) : trimmed;
}

QString AudioLevelMeterRow::displaySubtitle(const std::string& source, const QString& detail) {
    const QString shown = displaySource(source);
    return detail.isEmpty() ? shown : shown + QStringLiteral(" \u00B7 ") + detail;
}

// Bars light at 72 percent of their threshold, before they reach full height. With twelve bars the
// steps are 0.06 apart, so level 0.5 lights the first eight.
bool AudioLevelMeterRow::isBarLit(double level, int index) {
    // The raw level: above 1 lights every bar, negative or NaN none.
    return level >= 0.72 * threshold(index);
}

double AudioLevelMeterRow::barHeight(double level, int index) {
    constexpr double rest = 4;
    // Written as a negation so that NaN, which fails every comparison, takes this exit together
    // with negative levels.
    if (!(level >= 0)) return rest;
    const double clamped = std::min(level, 1.0);
    if (clamped <= 0.025) return rest;
    const double fill = std::min(clamped / threshold(index), 1.0);
    // Varies between 0.56 and 1 by level and position, so neighbouring full bars differ in height.
    // It uses no clock or random number, which the cached picture relies on. At level 0.5 the
    // first bar has fill 1 and wobble 0.91, giving about 24.1; the total stays within 4 to 26.
    const double wobble = 0.78 + 0.22 * std::sin(5 * clamped + 1.7 * index);
    return rest + 22 * fill * wobble;
}

QString AudioLevelMeterRow::statusWord(double level) {
    // A level exactly at the threshold counts as silent, and so does NaN.
    return level > signalThreshold ? text("Signal") : text("Silent");
}

}  // namespace corvane
