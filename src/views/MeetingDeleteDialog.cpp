/*
 * Asks whether to delete a meeting and blocks until the box closes; only the delete button gives
 * true.
 */
#include "views/MeetingDeleteDialog.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

bool MeetingDeleteDialog::confirmDeleteMeeting(const RecentMeeting&) {
    // If the parent widget has been destroyed, the QPointer is null and the box opens without a
    // parent.
    QMessageBox box(QMessageBox::Warning, QString(),
                    QString::fromStdString(MeetingDeleteConfirmation::deleteMessage()), QMessageBox::NoButton,
                    parent_.data());
    box.setObjectName(QStringLiteral("meetingDeleteDialog"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(MeetingDeleteConfirmation::deleteInformativeText()));
    QPushButton* remove = box.addButton(
        QString::fromStdString(MeetingDeleteConfirmation::deleteButtonTitle()), QMessageBox::AcceptRole);
    remove->setObjectName(QStringLiteral("delete"));
    QPushButton* cancel = box.addButton(
        QString::fromStdString(MeetingDeleteConfirmation::cancelButtonTitle()), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return therefore confirms the deletion, while Escape takes the cancel button.
    box.setDefaultButton(remove);
    box.setEscapeButton(cancel);
    box.exec();
    // Compares the button itself, since the result of exec() is not meaningful for custom buttons.
    return box.clickedButton() == remove;
}

}  // namespace corvane
