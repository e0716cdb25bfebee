#include "app/DesktopPorts.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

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
    QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(SettingsFileChooser::importTitle()));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    icon->setPixmap(
        dialog.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &dialog).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(QString::fromStdString(message()), &dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    heading->addWidget(icon);
    heading->addWidget(text, 1);
    layout->addLayout(heading);
    // The file's own commands and addresses: plain text, never markup, and a list of any length
    // scrolls here rather than stretching the box past the screen.
    auto* details = new QPlainTextEdit(&dialog);
    details->setObjectName(QStringLiteral("importDetails"));
    details->setReadOnly(true);
    details->setPlainText(QString::fromStdString(review.details()));
    details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(details, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* confirm =
        buttons->addButton(QString::fromStdString(importButtonTitle()), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QString::fromStdString(cancelButtonTitle()), QDialogButtonBox::RejectRole);
    cancel->setDefault(true);
    cancel->setFocus();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(800, 600);
    // Room for the title bar and frame the desktop adds around the box.
    const QSize limit(available.width() * 9 / 10, available.height() * 8 / 10);
    const int lines = static_cast<int>(details->document()->blockCount());
    const int wanted = std::min(lines, 14) * details->fontMetrics().lineSpacing() + 16;
    details->setMinimumHeight(std::min(wanted, limit.height() / 2));
    dialog.setMaximumSize(limit);
    dialog.resize(std::min(560, limit.width()), std::min(dialog.sizeHint().height(), limit.height()));
    return dialog.exec() == QDialog::Accepted;
}

MessageBoxSaveConflictQuestion::Choice MessageBoxSaveConflictQuestion::resolveSaveConflict(
    const std::string& fieldNames) {
    QMessageBox box(parent_ ? parent_.data() : QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message()));
    box.setInformativeText(QString::fromStdString(informativeText(fieldNames)));
    QPushButton* useTyped =
        box.addButton(QString::fromStdString(useTypedButtonTitle()), QMessageBox::AcceptRole);
    QPushButton* keepStored =
        box.addButton(QString::fromStdString(keepStoredButtonTitle()), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(cancelButtonTitle()), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == useTyped) return Choice::useTyped;
    if (box.clickedButton() == keepStored) return Choice::keepStored;
    return Choice::cancel;
}

void useDesktopPorts(DashboardDependencies& dependencies, QWidget* dialogParent) {
    dependencies.workspace = std::make_shared<QtDesktopWorkspace>();
    dependencies.clipboard = std::make_shared<QtTextClipboard>();
    dependencies.meetingDeleteConfirmation = std::make_shared<MessageBoxDeleteConfirmation>(dialogParent);
    dependencies.settingsImportConfirmation = std::make_shared<MessageBoxImportConfirmation>(dialogParent);
    dependencies.settingsSaveConflictQuestion =
        std::make_shared<MessageBoxSaveConflictQuestion>(dialogParent);
    // Only web addresses: a link the dashboard shows never starts a local program.
    dependencies.openURL = [](const std::string& address) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        if (url.isValid() &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    };
}

}  // namespace corvane
