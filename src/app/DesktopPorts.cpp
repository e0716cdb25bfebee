/*
 * Gives the dashboard its access to the desktop: opening documents, the clipboard, modal
 * questions, system settings pages and web links. useDesktopPorts puts these implementations into
 * the dependencies, and the dashboard then reaches them through those members. The questions block
 * until answered and treat a dismissed box as a refusal. Settings pages are found by searching the
 * XDG application folders for known desktop entries, whose command is then started as a separate
 * program.
 */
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
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "views/design/DashboardFormatters.hpp"

namespace corvane {

bool QtDesktopWorkspace::openDocument(const std::filesystem::path& path) {
    // Built from a local path, so a "#" or "?" in a file name stays part of the path and does not
    // start a fragment or a query.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

bool QtDesktopWorkspace::showItemInFileManager(const std::filesystem::path& path) {
    return showItemsInFileManager(path);
}

void QtTextClipboard::setPlainText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

bool MessageBoxDeleteConfirmation::confirmDeleteMeeting(const RecentMeeting& meeting) {
    QMessageBox box(parent_ ? parent_.data() : QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    // A title is the user's text, never markup.
    box.setTextFormat(Qt::PlainText);
    // Which meeting goes, as its row names it: two of one title tell apart by their time, known
    // to the minute its folder is named after.
    QString name = QString::fromStdString(meeting.title).trimmed();
    // A title of nothing but spaces is empty after trimming; the folder's name then identifies the
    // meeting.
    if (name.isEmpty()) name = QString::fromStdString(meeting.folderURL.filename().string());
    if (meeting.timestamp)
        name += QStringLiteral(" · ") +
                DashboardFormatters::minuteTimestamp(DashboardFormatters::localDateTime(*meeting.timestamp));
    QString text = QString::fromStdString(deleteMessage());
    if (!name.isEmpty()) text += QLatin1Char('\n') + name;
    box.setText(text);
    box.setInformativeText(QString::fromStdString(deleteInformativeText()));
    // The affirmative answer: the desktop's button order puts it where the primary one goes.
    QPushButton* confirm =
        box.addButton(QString::fromStdString(deleteButtonTitle()), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(cancelButtonTitle()), QMessageBox::RejectRole);
    // Deleting cannot be undone: Return keeps the meeting.
    box.setDefaultButton(cancel);
    // Closing the box or pressing Escape counts as this button, so only a click on the delete
    // button makes the result true.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}

// Shows what the imported file would bring in and returns true only when the import button was
// pressed. The dialog lives on the stack and owns its widgets and layouts, so all of them go when
// the method returns.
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
    buttons->addButton(QString::fromStdString(importButtonTitle()), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QString::fromStdString(cancelButtonTitle()), QDialogButtonBox::RejectRole);
    // Return and the first keyboard focus both land on Cancel, so importing takes a deliberate
    // move to the other button.
    cancel->setDefault(true);
    cancel->setFocus();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // The limits come from the screen that holds the parent, which may differ in size from the
    // primary one. With no screen at all, 800 by 600 is assumed, which gives a limit of 720 by
    // 480.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(800, 600);
    // Room for the title bar and frame the desktop adds around the box.
    const QSize limit(available.width() * 9 / 10, available.height() * 8 / 10);
    // Blocks are the text's own lines, not the wrapped ones, so a long line that wraps counts
    // once.
    const int lines = static_cast<int>(details->document()->blockCount());
    // The list asks for up to 14 lines, but for no more than half of the height limit. With 30
    // lines at a spacing of 18 it wants 14 * 18 + 16 = 268 pixels; under a limit of 480 the
    // minimum becomes 240, which leaves room for the heading and the buttons.
    const int wanted = std::min(lines, 14) * details->fontMetrics().lineSpacing() + 16;
    details->setMinimumHeight(std::min(wanted, limit.height() / 2));
    dialog.setMaximumSize(limit);
    dialog.resize(std::min(560, limit.width()), std::min(dialog.sizeHint().height(), limit.height()));
    return dialog.exec() == QDialog::Accepted;
}

// The answer is read from the clicked button's role, so the roles that box() assigns and the tests
// here must change together.
MessageBoxSaveConflictQuestion::Choice MessageBoxSaveConflictQuestion::resolveSaveConflict(
    const std::string& fieldNames) {
    const auto asked = box(fieldNames, parent_ ? parent_.data() : QApplication::activeWindow());
    asked->exec();
    QAbstractButton* clicked = asked->clickedButton();
    // No clicked button is read as the reject role and so ends as cancel, which picks neither
    // value.
    const auto role = clicked != nullptr ? asked->buttonRole(clicked) : QMessageBox::RejectRole;
    if (role == QMessageBox::AcceptRole) return Choice::useTyped;
    if (role == QMessageBox::DestructiveRole) return Choice::keepStored;
    return Choice::cancel;
}

std::unique_ptr<QMessageBox> MessageBoxSaveConflictQuestion::box(const std::string& fieldNames,
                                                                 QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(message()));
    box->setInformativeText(QString::fromStdString(informativeText(fieldNames)));
    box->addButton(QString::fromStdString(useTypedButtonTitle()), QMessageBox::AcceptRole);
    box->addButton(QString::fromStdString(keepStoredButtonTitle()), QMessageBox::DestructiveRole);
    QPushButton* cancel =
        box->addButton(QString::fromStdString(cancelButtonTitle()), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

namespace {

// Per permission, the desktop entries that open its settings, in the order they are tried.
std::vector<std::string_view> settingsEntries(std::string_view permissionID) {
    if (permissionID == "microphone" || permissionID == "screenRecording")
        return {"gnome-sound-panel.desktop", "kcm_pulseaudio.desktop", "org.pulseaudio.pavucontrol.desktop",
                "pavucontrol.desktop", "pavucontrol-qt.desktop"};
    if (permissionID == "notifications")
        return {"gnome-notifications-panel.desktop", "kcm_notifications.desktop",
                "xfce4-notifyd-config.desktop"};
    return {};
}

// The keys of the file's "[Desktop Entry]" group.
std::map<std::string, std::string> desktopEntry(const std::filesystem::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            // Any other group header switches collecting off again, so the "Exec" of an action
            // group further down cannot stand in for the entry's own.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos || line.starts_with('#')) continue;
        // emplace keeps the first value when a key is repeated within the group.
        keys.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return keys;
}

}  // namespace

// Lists the user's folder first and the system ones after it, in the order of XDG_DATA_DIRS.
// entryFor relies on this order to let a user's copy win. A variable set to an empty string counts
// as unset and falls back to the default place.
std::vector<std::filesystem::path> DesktopSettingsPages::applicationFolders() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome)
        folders.push_back(std::filesystem::path(dataHome) / "applications");
    else if (home && *home)
        folders.push_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const QString dirs = QString::fromUtf8(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.push_back(std::filesystem::path(dir.toStdString()) / "applications");
    return folders;
}

// The names form the outer loop, so a preferred settings program in the last folder still beats a
// less preferred one in the first.
std::optional<std::filesystem::path> DesktopSettingsPages::entryFor(
    std::string_view permissionID, const std::vector<std::filesystem::path>& folders) {
    for (const std::string_view name : settingsEntries(permissionID))
        for (const auto& folder : folders) {
            const auto file = folder / name;
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) continue;
            // The first folder that has the name decides: a user's own copy may hide it.
            const auto keys = desktopEntry(file);
            if (keys.contains("Exec") && keys.count("Hidden") == 0) return file;
            // Reached with "Exec" present only when "Hidden" is present too, so at() cannot throw
            // here.
            if (keys.contains("Exec") && keys.at("Hidden") != "true") return file;
            // Leaves the folder loop only: a copy that is hidden or has no command rules out this
            // name everywhere, and the search goes on with the next name.
            break;
        }
    return std::nullopt;
}

// Starts the entry's command directly, without a shell, and returns whether it started. An entry
// with no "Exec", or with nothing left after the field codes are dropped, starts nothing.
bool DesktopSettingsPages::open(const std::filesystem::path& entry) {
    const auto keys = desktopEntry(entry);
    const auto exec = keys.find("Exec");
    if (exec == keys.end()) return false;
    QStringList arguments;
    // splitCommand keeps a double-quoted part together as one argument. "pavucontrol %U" becomes
    // the program "pavucontrol" with no arguments, while a lone "%%" is kept and turns into "%".
    for (QString argument : QProcess::splitCommand(QString::fromStdString(exec->second))) {
        // Field codes stand for files and URLs this launch does not pass.
        if (argument.size() == 2 && argument[0] == QLatin1Char('%') && argument[1] != QLatin1Char('%'))
            continue;
        arguments << argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    if (arguments.isEmpty()) return false;
    const QString program = arguments.takeFirst();
    // Detached, so the settings program keeps running after this application ends.
    return QProcess::startDetached(program, arguments);
}

// Replaces whatever these members of `dependencies` held before. The three questions share
// `dialogParent`; where they have no parent, they open over the active window.
void useDesktopPorts(DashboardDependencies& dependencies, QWidget* dialogParent) {
    dependencies.workspace = std::make_shared<QtDesktopWorkspace>();
    dependencies.clipboard = std::make_shared<QtTextClipboard>();
    dependencies.meetingDeleteConfirmation = std::make_shared<MessageBoxDeleteConfirmation>(dialogParent);
    dependencies.settingsImportConfirmation = std::make_shared<MessageBoxImportConfirmation>(dialogParent);
    dependencies.settingsSaveConflictQuestion =
        std::make_shared<MessageBoxSaveConflictQuestion>(dialogParent);
    // The desktop's own sound or notification settings, where it has a page for them.
    dependencies.openSystemSettings = [](std::string_view permissionID) {
        if (const auto entry =
                DesktopSettingsPages::entryFor(permissionID, DesktopSettingsPages::applicationFolders()))
            DesktopSettingsPages::open(*entry);
    };
    // Uses the same lookup as openSystemSettings, so the two agree on which permissions have a
    // page. The folders are searched on each call, so a settings program installed while the
    // application runs is found.
    dependencies.hasSystemSettings = [](std::string_view permissionID) {
        return DesktopSettingsPages::entryFor(permissionID, DesktopSettingsPages::applicationFolders())
            .has_value();
    };
    // Only web addresses: a link the dashboard shows never starts a local program.
    dependencies.openURL = [](const std::string& address) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        if (url.isValid() &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    };
}

}  // namespace corvane
