#include "app/DesktopPorts.hpp"

#include <QApplication>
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
    QMessageBox box(parent_ ? parent_.data() : QApplication::activeWindow());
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

bool MessageBoxImportConfirmation::confirmImport(const SettingsImportReview& review) {
    QMessageBox box(parent_ ? parent_.data() : QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message()));
    // The file's own commands and addresses: shown as they are, never as markup.
    box.setInformativeText(QString::fromStdString(review.details()));
    QPushButton* confirm =
        box.addButton(QString::fromStdString(importButtonTitle()), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(cancelButtonTitle()), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}

void useDesktopPorts(DashboardDependencies& dependencies, QWidget* dialogParent) {
    dependencies.workspace = std::make_shared<QtDesktopWorkspace>();
    dependencies.clipboard = std::make_shared<QtTextClipboard>();
    dependencies.meetingDeleteConfirmation = std::make_shared<MessageBoxDeleteConfirmation>(dialogParent);
    dependencies.settingsImportConfirmation = std::make_shared<MessageBoxImportConfirmation>(dialogParent);
    // Only web addresses: a link the dashboard shows never starts a local program.
    dependencies.openURL = [](const std::string& address) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        if (url.isValid() &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    };
}

}  // namespace corvane
