/*
 * Builds the form for the app-wide settings and the file dialog behind its two configuration
 * buttons. The constructor ties each input to a member of the model's working copy through
 * fields_, and refresh() redraws them from that copy whenever the model signals a change. The
 * buttons ask chooser_ for a path and pass it to the model's import or export. Unless the caller
 * brings its own chooser, that is chooseFile(), which runs a Qt dialog prepared by
 * setUpFileDialog(), with some columns reworded by a proxy model.
 */
#include "views/settings/AppSettingsGroup.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "dashboard/SettingsPageModel.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsGroup.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

// The row is made without a parent; the layout it is added to gives it one, and with it an owner.
SettingsToggleRow* toggleRow(const char* title, const char* help) {
    auto* row = new SettingsToggleRow(SettingsWidgets::text(title), SettingsWidgets::text(help), false);
    row->setFixedWidth(430);
    row->setMinimumHeight(34);
    return row;
}

QPushButton* configButton(const char* title, std::string_view symbol) {
    auto* button = new QPushButton(SettingsWidgets::text(title));
    button->setFont(CVTypography::bodyMedium());
    button->setFixedHeight(34);
    button->setAccessibleName(SettingsWidgets::text(title));
    SymbolIcons::apply(*button, symbol, CVDesign::primaryText(), 14);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0 12px; }"));
    return button;
}

}  // namespace

// An empty chooser is replaced by chooseFile(), so the click handlers can call chooser_ without
// testing it. fields_ is declared last in the class, so model_ and the controls exist by the time
// it is made.
AppSettingsGroup::AppSettingsGroup(SettingsPageModel& model, FileChooser chooser, QWidget* parent)
    : QWidget(parent),
      model_(model),
      chooser_(chooser ? std::move(chooser) : FileChooser(&AppSettingsGroup::chooseFile)),
      language_(new ChoicePicker(SettingsWidgets::text("Language"))),
      launchAtLogin_(toggleRow("Launch at login", "Starts Corvane automatically after you sign in.")),
      hideDockIcon_(toggleRow(
          "Disable taskbar entry",
          "Keeps Corvane in the tray only. The app can still show the dashboard from the tray icon.")),
      notifications_(toggleRow("Enable notifications",
                               "Shows system notifications for recording events, automation "
                               "matches, and important app state changes.")),
      footer_(toggleRow("Disable Recorded with footer in summaries",
                        "Removes the Corvane attribution footer from generated summary files.")),
      load_(configButton("Load Config", "square.and.arrow.down")),
      export_(configButton("Export Config", "square.and.arrow.up")),
      fields_(model_, *this) {
    setMaximumWidth(680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsGroup::spacingFor(SettingsCategory::app));

    // The second value of each choice is what languageSelection holds; the title is only for
    // display. The names of English and Russian are written in their own language and skip text(),
    // so they read the same whatever the interface language is.
    language_->setChoices({{QStringLiteral("🌐 ") + SettingsWidgets::text("System"), QStringLiteral("system")},
                           {QStringLiteral("🇬🇧 English"), QStringLiteral("en")},
                           {QStringLiteral("🇷🇺 Русский"), QStringLiteral("ru")}});
    language_->setFixedWidth(180);
    layout->addWidget(
        new LabeledField(SettingsWidgets::text("Language"),
                         SettingsWidgets::text("System follows the system language. Manual choices "
                                               "require saving settings and relaunching the app."),
                         language_, SettingsCategory::app));

    auto* toggles = new QVBoxLayout;
    toggles->setSpacing(8);
    for (auto* row : {launchAtLogin_, hideDockIcon_, notifications_, footer_}) toggles->addWidget(row);
    layout->addLayout(toggles);

    auto* configuration = new QVBoxLayout;
    configuration->setSpacing(10);
    configuration->addWidget(ViewStyle::label(SettingsWidgets::text("Configuration"),
                                              CVTypography::bodySemibold(), CVDesign::primaryText()));
    auto* buttons = SettingsWidgets::row(12);
    buttons->addWidget(load_);
    buttons->addWidget(export_);
    // Takes the spare width, so the buttons stay together at the left.
    buttons->addStretch(1);
    configuration->addLayout(buttons);
    auto* note = ViewStyle::label(
        SettingsWidgets::text(
            "Export creates empty password/API key fields. Import stores filled secrets in the secret "
            "store."),
        CVTypography::caption(), CVDesign::secondaryText());
    // Without wrapping, the label would ask for the width of the whole sentence on one line.
    note->setWordWrap(true);
    configuration->addWidget(note);
    layout->addLayout(configuration);

    // The inputs are bound before the refresh() at the end of the constructor, which fills them
    // through fields_.
    fields_.bind(*language_, &SettingsWorkingCopy::languageSelection);
    fields_.bind(*launchAtLogin_, &SettingsWorkingCopy::launchAtLogin);
    fields_.bind(*hideDockIcon_, &SettingsWorkingCopy::hideDockIcon);
    fields_.bind(*notifications_, &SettingsWorkingCopy::showNotifications);
    // The member is worded like the switch: on means no footer, so nothing is inverted between the
    // two.
    fields_.bind(*footer_, &SettingsWorkingCopy::disableSummaryFooter);
    // A cancelled choice gives no value and the model is left alone. toStdString() hands the path
    // over as UTF-8.
    connect(load_, &QPushButton::clicked, this, [this] {
        if (const auto file = chooser_(FileChoice::load, this))
            model_.importSettingsConfig(file->toStdString());
    });
    connect(export_, &QPushButton::clicked, this, [this] {
        if (const auto file = chooser_(FileChoice::exportTo, this))
            model_.exportSettingsConfig(file->toStdString());
    });
    // The signal only says when to redraw; the values are read from the model. The direct call
    // below covers the first showing, before any signal has come.
    connect(&model_, &SettingsPageModel::changed, this, &AppSettingsGroup::refresh);
    refresh();
}

namespace {

// The file dialog's columns in the interface's language: Qt writes a folder's type from a table
// its Russian strings lack ("Folder"), and the dates by the process's LC_TIME, which the
// interface's language does not set (English dates under a Russian window).
class InterfaceLanguageFileColumns : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Answers only for the displayed text of the size, type and date columns. Other roles and
    // columns pass through, so icons and alignment stay Qt's. A folder's size cell also goes to
    // the base class, while a file's gets byteCount().
    QVariant data(const QModelIndex& index, int role) const override {
        // Null as well while no source model is set; the base class then answers.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        // QFileSystemModel takes only its own indexes, so the proxy's index is mapped before
        // asking about the file.
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case 1:
                if (!files->isDir(source)) return DashboardFormatters::byteCount(files->size(source));
                break;
            case 2:
                if (files->isDir(source)) return SettingsWidgets::text("Folder");
                break;
            case 3:
                return DashboardFormatters::interfaceLocale().toString(files->lastModified(source),
                                                                       QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

// Runs the dialog modally and returns its first selected path; a rejected dialog or an empty
// selection gives no value.
std::optional<QString> AppSettingsGroup::chooseFile(FileChoice choice, QWidget* parent) {
    QFileDialog dialog(parent);
    setUpFileDialog(dialog, choice);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void AppSettingsGroup::setUpFileDialog(QFileDialog& dialog, FileChoice choice) {
    const bool load = choice == FileChoice::load;
    dialog.setWindowTitle(SettingsWidgets::text(load ? "Load Config" : "Export Config"));
    // The proxy model and the tree view looked up below belong to Qt's own widget dialog; a native
    // one would ignore the first and lack the second.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the proxy's parent and deletes it.
    dialog.setProxyModel(new InterfaceLanguageFileColumns(&dialog));
    dialog.setAcceptMode(load ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(load ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(SettingsWidgets::text("JSON files") + QStringLiteral(" (*.json)"));
    // Added to a typed name that has no suffix: backup becomes backup.json.
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setLabelText(QFileDialog::Accept, SettingsWidgets::text(load ? "Load" : "Export"));
    // The home folder, not the folder the application happened to be started from.
    dialog.setDirectory(QDir::homePath());
    // A bare name, so it is proposed inside the directory set above. Loading starts with no file
    // suggested.
    if (!load) dialog.selectFile(QStringLiteral("corvane-config.json"));
    // Size, type and date as wide as what they hold, the name taking the rest: the dialog's own
    // widths elided every column whatever the dialog's width.
    dialog.setViewMode(QFileDialog::Detail);
    // The view is found by the object name Qt gives it; if there is none, the dialog keeps its
    // default column widths.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        // Otherwise the last column would stretch too and take room from the name.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

// Reads the whole working copy each time, so it can be called again whenever the inputs may be out
// of date.
void AppSettingsGroup::refresh() {
    fields_.show(model_.settingsCopy());
}

}  // namespace corvane
