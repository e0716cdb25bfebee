#pragma once
#include <QWidget>
#include <optional>

#include "core/lifecycle/AppState.hpp"
#include "views/components/ElidingText.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

// The toolbar's rounded status: a coloured dot, a title and, while recording, the running
// duration. The application-state form has a fixed width (212 while recording, 116 otherwise);
// the free form (any text and colour, the autopilot pane's) follows its text.
class StatusPill : public QWidget, public ElidingText {
    Q_OBJECT

  public:
    static constexpr int pillHeight = 34;
    static constexpr int dotSide = 7;

    // The application-state form.
    explicit StatusPill(QWidget* parent = nullptr);
    // The free form: the text shown as it is.
    StatusPill(const QString& text, const QColor& color, QWidget* parent = nullptr);

    // The application-state form; the duration is shown only while recording.
    void setAppState(AppState state, std::optional<double> recordingDuration = std::nullopt);
    // The application-state form while a start waits for its recorder: nothing records yet.
    void setStartingRecording();

    static QString title(AppState state);
    static QColor color(AppState state);

    const QString& text() const { return text_; }
    const QColor& dotColor() const { return color_; }
    // Empty unless a duration is shown.
    const QString& durationText() const { return duration_; }

    QSize sizeHint() const override;
    QString fullText() const override { return text_; }
    QString displayedText() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The application-state form with these contents.
    void showStateForm(const QString& title, const QColor& color, const QString& duration, int width);
    int durationWidth() const;

    QString text_;
    QColor color_;
    QString duration_;
    std::optional<int> fixedWidth_;
    int padding_ = 8;
    int spacing_ = 5;
};

}  // namespace corvane
