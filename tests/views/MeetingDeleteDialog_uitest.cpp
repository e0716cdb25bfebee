/*
 * Runs the modal delete question for real and answers it from a timer, since the call blocks until
 * the box closes. A helper returns the dialog's verdict and can pass out what the box displayed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "dashboard/RecentMeeting.hpp"
#include "support/QtApplication.hpp"
#include "views/MeetingDeleteDialog.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Answers the box once it is up: the named button, or Escape when none.
bool answer(const char* button, QString* informative = nullptr, bool* deleteIsDefault = nullptr) {
    // Queued before the dialog opens, this runs inside the box's own event loop. The pointers are
    // copied into the lambda and stay valid, because the helper is still waiting in the dialog.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (informative) *informative = box->informativeText();
        auto* remove = box->findChild<QPushButton*>("delete");
        if (deleteIsDefault) *deleteIsDefault = box->defaultButton() == remove;
        if (button)
            box->findChild<QPushButton*>(button)->click();
        else
            box->reject();
    });
    MeetingDeleteDialog dialog;
    return dialog.confirmDeleteMeeting(RecentMeeting{});
}

TEST(MeetingDeleteDialog, OnlyTheDeleteButtonConfirms) {
    QString informative;
    bool deleteIsDefault = false;
    EXPECT_TRUE(answer("delete", &informative, &deleteIsDefault));
    EXPECT_TRUE(deleteIsDefault);
    EXPECT_EQ(informative.toStdString(), MeetingDeleteConfirmation::deleteInformativeText());
    // Cancel and Escape must both come back as false.
    EXPECT_FALSE(answer("cancel"));
    EXPECT_FALSE(answer(nullptr));
}

}  // namespace
}  // namespace corvane
