#pragma once

#include <QWidget>

namespace corvane {

// The column titles of the meetings table: Title, Date over Time, a blank status column, Actions.
class RecentMeetingsHeader : public QWidget {
    Q_OBJECT

  public:
    static constexpr int headerHeight = 32;

    explicit RecentMeetingsHeader(QWidget* parent = nullptr);
};

}  // namespace corvane
