#include "app/DesktopPorts.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace corvane {

bool QtDesktopWorkspace::openDocument(const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

bool QtDesktopWorkspace::showItemInFileManager(const std::filesystem::path& path) {
    return showItemsInFileManager(path);
}

void QtTextClipboard::setPlainText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

bool MessageBoxDeleteConfirmation::confirmDeleteMeeting(const RecentMeeting&) {
    QMessageBox box(parent_.data());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(deleteMessage()));
    box.setInformativeText(QString::fromStdString(deleteInformativeText()));
    // The affirmative answer: the desktop's button order puts it where the primary one goes.
    QPushButton* confirm =
        box.addButton(QString::fromStdString(deleteButtonTitle()), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(cancelButtonTitle()), QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}

void useDesktopPorts(DashboardDependencies& dependencies, QWidget* dialogParent) {
    dependencies.workspace = std::make_shared<QtDesktopWorkspace>();
    dependencies.clipboard = std::make_shared<QtTextClipboard>();
    dependencies.meetingDeleteConfirmation = std::make_shared<MessageBoxDeleteConfirmation>(dialogParent);
}

}  // namespace corvane
