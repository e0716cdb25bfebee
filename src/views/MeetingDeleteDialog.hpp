#pragma once
#include <QPointer>
#include <QWidget>

#include "dashboard/MeetingActionPorts.hpp"

namespace corvane {

// The question before a meeting is deleted, as a modal warning over the dashboard: "Delete" (the
// default) and "Cancel"; closing the box cancels.
class MeetingDeleteDialog : public MeetingDeleteConfirmation {
  public:
    explicit MeetingDeleteDialog(QWidget* parent = nullptr) : parent_(parent) {}

    bool confirmDeleteMeeting(const RecentMeeting& meeting) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace corvane
