#pragma once

#include <QColor>
#include <QWidget>
#include <string>

class QLabel;

namespace corvane {

class ElidedLabel;

// One live meter: an icon, a title over the source, twelve bars and "Signal" or "Silent". The
// bars are a fixed function of the level, so a level always draws the same profile and the row
// repaints only when a shown value changes.
class AudioLevelMeterRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int barCount = 12;
    static constexpr int rowHeight = 34;
    static constexpr int stripHeight = 26;
    static constexpr int barWidth = 5;
    static constexpr int barSpacing = 3;
    static constexpr double signalThreshold = 0.04;

    AudioLevelMeterRow(const QString& title, const std::string& source, const QString& detail,
                       std::string systemImage, double level, const QColor& color, QWidget* parent = nullptr);

    void setSource(const std::string& source, const QString& detail);
    void setLevel(double level);
    double level() const { return level_; }
    // A track without its audio for now says so in place of "Silent", which a quiet room shows.
    void setWithoutAudio(bool withoutAudio);

    // The device name without a trailing bracketed identifier; "Source unavailable" for none.
    static QString displaySource(const std::string& source);
    // The source, then " · " and the detail when there is one.
    static QString displaySubtitle(const std::string& source, const QString& detail);
    static bool isBarLit(double level, int index);
    static double barHeight(double level, int index);
    static QString statusWord(double level);

    const QString& subtitle() const { return subtitle_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* barStrip() const { return strip_; }
    const QColor& color() const { return color_; }

  private:
    void showStatus();

    QString subtitle_;
    double level_;
    bool withoutAudio_ = false;
    QColor color_;
    ElidedLabel* subtitleLabel_;
    QLabel* status_;
    QWidget* strip_;
};

}  // namespace corvane
