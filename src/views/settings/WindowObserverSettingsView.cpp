/*
 * Binds a form to the window observer's part of the automation settings. An edit goes round in a
 * loop: a control's handler reads the configuration, changes one part of it and passes it to
 * write(), which stores it and calls refresh() to put the stored result back into the controls.
 * Rule rows are tied to rule ids: they are made anew when the list of ids changes and otherwise
 * refilled in place, so typing in a row does not destroy it. Filling a control from code can fire
 * the same signal as the user does, so the steppers and check boxes are silenced while they are
 * filled.
 */
#include "views/settings/WindowObserverSettingsView.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "core/common/SecureRandom.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/FormatStepper.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/components/WrappingRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

// A title with its help icon above a control, at the given width, or as wide as the title and
// its icon need where a language's title is longer.
QWidget* field(const QString& title, const QString& help, QWidget* control, int width) {
    auto* field = new QWidget;
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = SettingsWidgets::row(5);
    QLabel* label = ViewStyle::label(title, CVTypography::bodySemibold(), CVDesign::primaryText());
    auto* icon = new HelpTooltipIcon(help);
    icon->serve(control);
    header->addWidget(label);
    header->addWidget(icon);
    header->addStretch(1);
    layout->addLayout(header);
    // Aligned left so that the control keeps its own width when the title makes the field wider
    // than asked.
    layout->addWidget(control, 0, Qt::AlignLeft);
    // With a title 130 wide, a spacing of 5 and an icon 16 wide this gives 151, which wins over a
    // given width of 125 but not over one of 165.
    const int titleWidth =
        TextFit::width(label->fontMetrics(), title) + header->spacing() + icon->sizeHint().width();
    field->setFixedWidth(std::max(width, titleWidth));
    return field;
}

// The button shows only a symbol, so the tip also serves as its accessible name. It is made
// without a parent; the layout it is later added to gives it one.
QToolButton* symbolButton(std::string_view symbol, const QColor& color, const QString& tip, bool bordered) {
    auto* button = new QToolButton;
    SymbolIcons::apply(*button, symbol, color, 14);
    button->setFixedSize(28, 28);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(!bordered);
    return button;
}

// The stored value is trimmed at once; a field whose text differs from it only by blanks at its
// ends keeps them, so a space typed between two words is not lost before the second word.
void showTrimmed(QLineEdit& edit, const std::string& stored) {
    const QString value = QString::fromStdString(stored);
    // With "Team" stored, a field reading "Team " is left alone, so typing "c" next gives "Team
    // c". Comparing the untrimmed text would reset the field after the space and give "Teamc".
    if (edit.text().trimmed() != value) SettingsWidgets::setText(edit, value);
}

}  // namespace

WindowObserverSettingsView::WindowObserverSettingsView(AutomationSourceSettingsViewContext settings,
                                                       QWidget* parent)
    : QWidget(parent),
      settings_(std::move(settings)),
      header_(new SwitchHeader(SettingsWidgets::text("Window Observer"), CVTypography::itemTitle(), this)),
      body_(new QWidget(this)),
      action_(new ChoicePicker(SettingsWidgets::text("Action"))),
      scope_(new ChoicePicker(SettingsWidgets::text("Windows"))),
      stable_(
          new FormatStepper(SettingsWidgets::text("%d sec"), 1, 120, SettingsWidgets::text("Stable for"))),
      poll_(new FormatStepper(SettingsWidgets::text("%d sec"), 1, 60, SettingsWidgets::text("Check every"))),
      add_(symbolButton("plus", CVDesign::primaryText(), SettingsWidgets::text("Add rule"), true)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(header_);
    layout->addWidget(body_);

    // The option's text is the picker's value. The picked handlers parse it back and refresh()
    // selects by it, so all three must use the same spelling. Only the pointer is passed on, so
    // the text must end in a null character.
    const auto value = [](auto option) { return QString::fromUtf8(toString(option).data()); };
    action_->setChoices(
        {{SettingsWidgets::text("Notify only"), value(WindowObserverConfig::ActionMode::notify)},
         {SettingsWidgets::text("Record and notify"),
          value(WindowObserverConfig::ActionMode::recordAndNotify)}});
    // Sized before field() is called below, as the field's least width is taken from the picker's
    // width plus 10.
    action_->fitWidth(155);
    scope_->setChoices(
        {{SettingsWidgets::text("Active app"), value(WindowObserverConfig::Scope::activeApplication)},
         {SettingsWidgets::text("All visible"), value(WindowObserverConfig::Scope::allVisibleWindows)}});
    scope_->fitWidth(135);
    stable_->setFixedWidth(120);
    poll_->setFixedWidth(120);

    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(12);
    // Two pairs of fields: side by side where the width holds all four, else pair under pair.
    auto* settingsRow = new WrappingRow(10, 12);
    auto* choices = new WrappingRow(10, 12);
    auto* timings = new WrappingRow(10, 12);
    choices->addCell(
        field(SettingsWidgets::text("Action"),
              SettingsWidgets::text("What Corvane does when a window matches a rule. Notify only is "
                                    "useful for testing rules before enabling recording."),
              action_, action_->width() + 10));
    choices->addCell(
        field(SettingsWidgets::text("Windows"),
              SettingsWidgets::text("Active app checks only the focused application. All visible "
                                    "checks visible windows and may use more CPU."),
              scope_, scope_->width() + 10));
    timings->addCell(field(SettingsWidgets::text("Stable for"),
                           SettingsWidgets::text("The window must match continuously for this long before "
                                                 "Corvane triggers an action."),
                           stable_, 125));
    timings->addCell(
        field(SettingsWidgets::text("Check every"),
              SettingsWidgets::text("How often Corvane scans window titles. Higher values reduce CPU "
                                    "usage."),
              poll_, 145));
    settingsRow->addCell(choices);
    settingsRow->addCell(timings);
    bodyLayout->addWidget(settingsRow);

    // Must exist before the closing refresh(), which appends the rule rows to it. The header goes
    // in first and so stays above them.
    rulesLayout_ = new QVBoxLayout;
    rulesLayout_->setSpacing(8);
    auto* rulesHeader = SettingsWidgets::row(5);
    rulesHeader->addWidget(ViewStyle::label(SettingsWidgets::text("Match Rules"),
                                            CVTypography::bodySemibold(), CVDesign::primaryText()));
    auto* rulesHelp = new HelpTooltipIcon(SettingsWidgets::text(
        "Each enabled rule matches by application name and/or window title. Empty fields are ignored."));
    // The rules come and go; their add button is always there.
    rulesHelp->serve(add_);
    rulesHeader->addWidget(rulesHelp);
    rulesHeader->addStretch(1);
    rulesHeader->addWidget(add_);
    rulesLayout_->addLayout(rulesHeader);
    bodyLayout->addLayout(rulesLayout_);

    // Like the handlers below, this starts from a fresh read instead of a kept copy, so changes
    // made elsewhere to the other values are not overwritten with old ones.
    connect(header_, &SwitchHeader::toggled, this, [this](bool on) {
        auto config = read();
        config.enabled = on;
        write(config);
    });
    connect(action_, &ChoicePicker::picked, this, [this](const QVariant& value) {
        auto config = read();
        // A text that names no mode leaves the stored one as it is; the write still follows, and
        // its refresh sets the picker back to the stored choice.
        if (auto mode = windowObserverActionModeFromString(value.toString().toStdString()))
            config.actionMode = *mode;
        write(config);
    });
    connect(scope_, &ChoicePicker::picked, this, [this](const QVariant& value) {
        auto config = read();
        if (auto scope = windowObserverScopeFromString(value.toString().toStdString())) config.scope = *scope;
        write(config);
    });
    connect(stable_, &QSpinBox::valueChanged, this, [this](int value) {
        auto config = read();
        config.stableMatchSec = value;
        write(config);
    });
    connect(poll_, &QSpinBox::valueChanged, this, [this](int value) {
        auto config = read();
        config.pollIntervalSec = value;
        write(config);
    });
    connect(add_, &QToolButton::clicked, this, [this] {
        auto config = read();
        // The new id makes the list of ids differ from the one shown, so the refresh inside
        // write() builds the new rule's row.
        config.rules.push_back({.id = makeLowercaseUUID(),
                                .enabled = true,
                                .name = SettingsWidgets::text("New rule").toStdString(),
                                .applicationPattern = {},
                                .titlePattern = {}});
        write(config);
    });
    // Comes last, once the controls and the rules' layout are in place; it gives them their first
    // values and builds the first rows.
    refresh();
}

WindowObserverConfig WindowObserverSettingsView::read() const {
    return windowObserverSettings(settings_.get().automation);
}

// Works on a copy of the whole settings and replaces only the window observer's part, so the rest
// is stored back as it was read. The refresh then shows what was really stored, which can differ
// from what was passed in, for example by trimmed blanks.
void WindowObserverSettingsView::write(const WindowObserverConfig& config) {
    auto settings = settings_.get();
    setWindowObserverSettings(settings.automation, config);
    settings_.set(settings);
    refresh();
}

void WindowObserverSettingsView::refresh() {
    const auto config = read();
    header_->setOn(config.enabled);
    SettingsWidgets::setDimmed(*body_, !config.enabled, 0.45);
    action_->setValue(QString::fromUtf8(toString(config.actionMode).data()));
    scope_->setValue(QString::fromUtf8(toString(config.scope).data()));
    {
        // setValue() emits valueChanged, whose handler would write the configuration and start
        // another refresh inside this one. The blockers also keep a value clamped for display from
        // being stored: 300 would show as 120 in the first stepper and stay 300 in the settings.
        const QSignalBlocker stable(stable_);
        const QSignalBlocker poll(poll_);
        stable_->setValue(int(config.stableMatchSec));
        poll_->setValue(int(config.pollIntervalSec));
    }
    rebuildRules(config);
}

// Works in two steps: replaces the rows if the ids differ in number, value or order from those
// shown, then fills every row from its rule. Editing a rule's text keeps its id, so the field
// being typed in survives with its focus and cursor.
void WindowObserverSettingsView::rebuildRules(const WindowObserverConfig& config) {
    std::vector<std::string> ids;
    for (const auto& rule : config.rules) ids.push_back(rule.id);
    if (ids != shownRuleIDs_) {
        for (auto& row : rows_) {
            // This can run inside the click of a row's own remove button, so the row must outlive
            // the signal and is deleted later. Until then it is still in the layout, and hiding it
            // keeps it from taking up room beside the new rows.
            row.row->hide();
            row.row->deleteLater();
        }
        rows_.clear();
        for (const auto& rule : config.rules) {
            auto* row = new QWidget(body_);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            // The values follow the order of RuleRow's fields; the three line edits share a type,
            // so the compiler would not notice two of them swapped.
            RuleRow controls{
                row,
                new QCheckBox(row),
                SettingsWidgets::lineEdit(SettingsWidgets::text("Name"), SettingsWidgets::text("Name"), row),
                SettingsWidgets::lineEdit(SettingsWidgets::text("Application contains"),
                                          SettingsWidgets::text("Application contains"), row),
                SettingsWidgets::lineEdit(SettingsWidgets::text("Window title contains"),
                                          SettingsWidgets::text("Window title contains"), row),
                symbolButton("trash", CVDesign::red(), SettingsWidgets::text("Remove rule"), false)};
            controls.enabled->setAccessibleName(SettingsWidgets::text("Rule enabled"));
            controls.enabled->setFixedWidth(22);
            controls.name->setFixedWidth(120);
            controls.applicationPattern->setFixedWidth(180);
            controls.titlePattern->setFixedWidth(230);
            layout->addWidget(controls.enabled);
            layout->addWidget(controls.name);
            layout->addWidget(controls.applicationPattern);
            layout->addWidget(controls.titlePattern);
            layout->addWidget(controls.remove);
            layout->addStretch(1);
            // Copied, because the handlers outlive the configuration this rule belongs to. They
            // find the rule by id, not by position, since the list can change between two edits.
            const std::string id = rule.id;
            // Applies a change to the rule with this row's id in a freshly read configuration. If
            // the rule is gone, nothing in the list changes, but the write and its refresh still
            // run.
            const auto edit = [this, id](auto change) {
                auto config = read();
                for (auto& each : config.rules)
                    if (each.id == id) change(each);
                write(config);
            };
            // The row is the connection's context, so its handlers are dropped with it.
            connect(controls.enabled, &QCheckBox::toggled, row,
                    [edit](bool on) { edit([on](WindowObserverRule& rule) { rule.enabled = on; }); });
            // textEdited fires for the user's typing only, not for text set from code, so filling
            // the line edits below needs no signal blocker.
            connect(controls.name, &QLineEdit::textEdited, row, [edit](const QString& text) {
                edit([&](WindowObserverRule& rule) { rule.name = text.toStdString(); });
            });
            connect(controls.applicationPattern, &QLineEdit::textEdited, row, [edit](const QString& text) {
                edit([&](WindowObserverRule& rule) { rule.applicationPattern = text.toStdString(); });
            });
            connect(controls.titlePattern, &QLineEdit::textEdited, row, [edit](const QString& text) {
                edit([&](WindowObserverRule& rule) { rule.titlePattern = text.toStdString(); });
            });
            connect(controls.remove, &QToolButton::clicked, row, [this, id] {
                auto config = read();
                std::erase_if(config.rules, [&](const WindowObserverRule& rule) { return rule.id == id; });
                write(config);
            });
            rulesLayout_->addWidget(row);
            rows_.push_back(controls);
        }
        // Recorded only after the rows are made, so that it describes what rows_ now holds.
        shownRuleIDs_ = ids;
    }
    // Indexing the rules by row is sound here: the ids either matched already or the rows were
    // just built from this same list, so both have equal length and order.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& rule = config.rules[i];
        // setChecked() emits toggled when the state changes, which would write the configuration
        // again from within the refresh.
        const QSignalBlocker blocker(rows_[i].enabled);
        rows_[i].enabled->setChecked(rule.enabled);
        showTrimmed(*rows_[i].name, rule.name);
        showTrimmed(*rows_[i].applicationPattern, rule.applicationPattern);
        showTrimmed(*rows_[i].titlePattern, rule.titlePattern);
    }
}

}  // namespace corvane
