#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "dashboard/CurrentActivity.hpp"
#include "views/components/SectionCard.hpp"

namespace corvane {

class AudioLevelMetersView;
class AudioLevelStore;
class DashboardViewModel;
class EmptyState;
class GridRow;

// The Status pane's top card: the running job's id, stage, status and duration, with the live
// meters while it records; an empty state while nothing runs.
class CurrentActivitySection : public SectionCard {
    Q_OBJECT

  public:
    static constexpr int emptyHeight = 170;

    explicit CurrentActivitySection(AudioLevelStore& levels, QWidget* parent = nullptr);

    // The meters take the microphone's pause when they are made: while a recording starts or
    // the pause changes.
    // `statusNote`, when given, is shown as the status: why the last start failed, say.
    void setActivity(const std::optional<CurrentActivity>& activity, bool isMicrophonePaused,
                     const std::optional<std::string>& statusNote = std::nullopt);
    // Follows the view model's activity from now on.
    void bindTo(DashboardViewModel& viewModel);

    EmptyState* emptyState() const { return empty_; }
    // Null when absent.
    GridRow* jobRow() const { return job_; }
    GridRow* stageRow() const { return stage_; }
    GridRow* statusRow() const { return status_; }
    GridRow* durationRow() const { return duration_; }
    AudioLevelMetersView* meters() const { return meters_; }

  private:
    struct Shape {
        bool hasActivity = false;
        bool showsSeparateStatus = false;
        bool isRecording = false;
        bool isMicrophonePaused = false;
        bool operator==(const Shape&) const = default;
    };

    void rebuild(const Shape& shape);

    AudioLevelStore& levels_;
    std::optional<Shape> shape_;
    EmptyState* empty_;
    QWidget* details_ = nullptr;
    GridRow* job_ = nullptr;
    GridRow* stage_ = nullptr;
    GridRow* status_ = nullptr;
    GridRow* duration_ = nullptr;
    AudioLevelMetersView* meters_ = nullptr;
};

}  // namespace corvane
