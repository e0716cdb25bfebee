/*
 * Edits a calendar connection and the autopilot that depends on it. The plain inputs are tied to
 * the model's working copy through fields_, while the calendar is chosen from a menu rebuilt out
 * of the last check's results. The Check button starts loadCalendars(), and its progress, count
 * and errors are read back from calendarCheck(). The model's changed signal runs refresh(), which
 * works out texts, visibility and dimming from the model, so the view keeps no check state of its
 * own. The connection section follows the calendar switch; the autopilot section also needs a
 * verified connection and a ready selection.
 */
#include "views/settings/CalDAVSettingsView.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "dashboard/SettingsPageModel.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/MenuCurrentItem.hpp"
#include "views/components/MenuFieldButton.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/settings/AdaptiveGrid.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

const QColor kOrange{255, 149, 0};

// Passes both strings through text() itself, so callers hand over the plain English and must not
// translate it first.
QWidget* labeled(const char* title, const char* help, QWidget* content) {
    return new LabeledField(SettingsWidgets::text(title), SettingsWidgets::text(help), content,
                            SettingsCategory::calendar);
}

// The choices share their last three entries and differ in the shortest one; the values are
// seconds. Start and stop offer 0, 30, 60 and 300, while the polling interval begins at 10 and so
// has no zero choice.
ChoicePicker::Choices seconds(const char* firstTitle, int firstValue) {
    return {{SettingsWidgets::text(firstTitle), firstValue},
            {SettingsWidgets::text("30 seconds"), 30},
            {SettingsWidgets::text("1 minute"), 60},
            {SettingsWidgets::text("5 minutes"), 300}};
}

}  // namespace

// Widgets made here without a parent get one when a layout or a labelled field takes them. error_
// and setup_ are given connection_ as they are made, so connection_ must be declared before them
// in the class.
CalDAVSettingsView::CalDAVSettingsView(SettingsPageModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      header_(new SwitchHeader(SettingsWidgets::text("CalDAV calendar"), CVTypography::sectionTitle(), this)),
      connection_(new QWidget(this)),
      url_(SettingsWidgets::lineEdit(QStringLiteral("https://caldav.example.com/"),
                                     SettingsWidgets::text("CalDAV URL"))),
      username_(
          SettingsWidgets::lineEdit(QStringLiteral("name@example.com"), SettingsWidgets::text("Username"))),
      password_(SettingsWidgets::lineEdit(QString(), SettingsWidgets::text("Password"))),
      check_(new QPushButton),
      foundSeparator_(new QFrame),
      found_(ViewStyle::label(QString(), CVTypography::body(), CVDesign::green())),
      calendarMenu_(new MenuFieldButton),
      error_(SettingsWidgets::messageLabel(connection_)),
      setup_(SettingsWidgets::messageLabel(connection_)),
      connectionGrid_(new AdaptiveGrid(8)),
      autopilot_(new QWidget(this)),
      autopilotHeader_(new SwitchHeader(SettingsWidgets::text("Enable autopilot for scheduled calls"),
                                        CVTypography::bodyMedium())),
      autopilotFields_(new QWidget),
      mute_(new SettingsToggleRow(
          SettingsWidgets::text("Do not record microphone audio on auto-start"),
          SettingsWidgets::text("Autopilot will start with microphone paused. System audio is "
                                "still recorded; you can resume the microphone manually during "
                                "recording."),
          false)),
      filter_(new ChoicePicker(SettingsWidgets::text("Record events"))),
      startLead_(new ChoicePicker(SettingsWidgets::text("Start before"))),
      stopGrace_(new ChoicePicker(SettingsWidgets::text("Stop after"))),
      poll_(new ChoicePicker(SettingsWidgets::text("Check every"))),
      autopilotGrid_(new AdaptiveGrid(10)),
      fields_(model_, *this) {
    // Only masks what is drawn; the field's text stays the real password, which is what the
    // binding works with.
    password_->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(header_);

    // Connection.
    auto* connection = new QVBoxLayout(connection_);
    connection->setContentsMargins(0, 0, 0, 0);
    connection->setSpacing(8);
    connection->addWidget(
        labeled("CalDAV URL",
                "Server address for your calendar account. Use the CalDAV endpoint from your "
                "calendar provider, not a normal web calendar page.",
                url_));
    // Username and password share a line once the grid is 370 wide, two columns of 180 and a gap
    // of 10; below that the password goes underneath.
    connectionGrid_->addCell(labeled(
        "Username", "Usually your calendar account email or provider-specific CalDAV username.", username_));
    connectionGrid_->addCell(labeled(
        "Password",
        "Use an app password if your provider supports it. The value is stored through the app secret store.",
        password_));
    connection->addWidget(connectionGrid_);

    SettingsWidgets::holdAddress(*url_);
    // The button has no text of its own, as its title is a label laid out inside it, so assistive
    // tools need the name set here.
    check_->setAccessibleName(SettingsWidgets::text("Check"));
    check_->setMinimumHeight(30);
    SettingsWidgets::outline(*check_);
    auto* checkRow = new QHBoxLayout(check_);
    checkRow->setContentsMargins(10, 2, 10, 2);
    checkRow->setSpacing(10);
    auto* checkIcon = new QLabel(check_);
    checkIcon->setTextFormat(Qt::PlainText);
    SymbolIcons::apply(*checkIcon, "checkmark.circle", CVDesign::primaryText(), 14);
    auto* checkText =
        ViewStyle::label(QString(), CVTypography::bodyMedium(), CVDesign::primaryText(), check_);
    // refresh() finds the title by this object name to switch its text, so the two places must
    // change together.
    checkText->setObjectName(QStringLiteral("checkTitle"));
    // foundSeparator_ is held as a plain widget pointer; the cast is valid because the constructor
    // made it as a QFrame.
    auto* separator = static_cast<QFrame*>(foundSeparator_);
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedHeight(18);
    found_->setParent(check_);
    // Inside the button its own palette gives way to the button's style: the colour is set the
    // way the style reads it.
    found_->setStyleSheet(QStringLiteral("color: %1;").arg(CVDesign::green().name()));
    // This stretch and its twin at the end centre the contents, with or without the separator and
    // the count.
    checkRow->addStretch(1);
    checkRow->addWidget(checkIcon);
    checkRow->addWidget(checkText);
    checkRow->addWidget(separator);
    checkRow->addWidget(found_);
    checkRow->addStretch(1);
    // The mouse passes through the labels and the separator to the button beneath, so the whole
    // surface acts as one button. The casts give the list's elements one common type.
    for (auto* child : {static_cast<QWidget*>(checkIcon), static_cast<QWidget*>(checkText), foundSeparator_,
                        static_cast<QWidget*>(found_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connection->addWidget(
        labeled("Connection",
                "Checks credentials and loads available calendars. Select a calendar after a "
                "successful check.",
                check_));

    calendarMenu_->setAccessibleName(SettingsWidgets::text("Calendar"));
    calendarMenu_->setFont(CVTypography::field());
    calendarMenu_->setMinimumHeight(32);
    calendarMenu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    calendarMenu_->setStyleSheet(
        QStringLiteral("QPushButton { padding: 0 10px; border: 1px solid rgba(0,0,0,0.12); "
                       "border-radius: 7px;"
                       " background: white; } QPushButton::menu-indicator { subcontrol-position: right "
                       "center; right: 10px; }"));
    // The menu lives as long as the button and is refilled, not replaced, by
    // rebuildCalendarMenu().
    calendarMenu_->setMenu(new QMenu(calendarMenu_));
    // Asks for the current action at the time of the call instead of capturing it, because each
    // rebuild clears the menu and makes new actions.
    highlightCurrentItemOnOpen(*calendarMenu_->menu(), [this] { return currentCalendarAction_.data(); });
    connection->addWidget(
        labeled("Calendar", "The calendar Corvane watches for scheduled meeting automation.", calendarMenu_));
    // Red and orange tell a failed check from a setup hint. refresh() decides on each separately,
    // so both may show at once.
    ViewStyle::setColor(*error_, QPalette::WindowText, CVDesign::red());
    ViewStyle::setColor(*setup_, QPalette::WindowText, kOrange);
    connection->addWidget(error_);
    connection->addWidget(setup_);
    layout->addWidget(connection_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    ViewStyle::setColor(*line, QPalette::WindowText, CVDesign::hairline());
    layout->addWidget(line);

    // Autopilot.
    auto* autopilot = new QVBoxLayout(autopilot_);
    autopilot->setContentsMargins(0, 0, 0, 0);
    autopilot->setSpacing(8);
    autopilot->addWidget(ViewStyle::label(SettingsWidgets::text("Calendar Autopilot Settings"),
                                          CVTypography::sectionTitle(), CVDesign::primaryText()));
    autopilot->addWidget(autopilotHeader_);
    // The fields sit in a widget of their own so that they can be dimmed while the autopilot
    // switch above them, which brings them back, is left alone.
    auto* fields = new QVBoxLayout(autopilotFields_);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    fields->addWidget(mute_);
    // The second values are the strings kept in calendarAutopilotFilter; a title can be reworded
    // freely, a value cannot without orphaning saved choices.
    filter_->setChoices(
        {{SettingsWidgets::text("Meeting URL or more than 1 participant"),
          QStringLiteral("meeting_url_or_multiparticipant")},
         {SettingsWidgets::text("More than 1 participant"), QStringLiteral("multiparticipant")},
         {SettingsWidgets::text("Meeting URL only"), QStringLiteral("meeting_url")},
         {SettingsWidgets::text("All events"), QStringLiteral("all")}});
    startLead_->setChoices(seconds("At start", 0));
    stopGrace_->setChoices(seconds("At end", 0));
    poll_->setChoices(seconds("10 seconds", 10));
    // On a line of its own: its choices are longer than a grid column holds.
    filter_->fitWidth(0);
    fields->addWidget(labeled("Record events",
                              "Filters which calendar events are eligible for autopilot. The default avoids "
                              "ordinary solo calendar blocks.",
                              filter_));
    // The three pickers stand in one row from a width of 560. Between 370 and 559 the third moves
    // to a second row, and below 370 they stack.
    autopilotGrid_->addCell(
        labeled("Start before", "How early Corvane starts recording before the calendar event start time.",
                startLead_));
    autopilotGrid_->addCell(labeled(
        "Stop after", "Grace period after the calendar event end time before auto-stopping the recording.",
        stopGrace_));
    autopilotGrid_->addCell(
        labeled("Check every",
                "How often Corvane refreshes the calendar schedule. Short intervals react faster "
                "but do more background work.",
                poll_));
    fields->addWidget(autopilotGrid_);
    autopilot->addWidget(autopilotFields_);
    layout->addWidget(autopilot_);
    // Takes the spare height, so the sections stay at the top instead of spreading apart.
    layout->addStretch(1);

    // The calendar id is left out here on purpose of its route: the menu sets it through
    // selectCalendar() or edit().
    fields_.bind(*header_, &SettingsWorkingCopy::calDAVEnabled);
    fields_.bind(*url_, &SettingsWorkingCopy::caldavURL);
    fields_.bind(*username_, &SettingsWorkingCopy::caldavUsername);
    fields_.bind(*password_, &SettingsWorkingCopy::caldavPassword);
    fields_.bind(*autopilotHeader_, &SettingsWorkingCopy::calendarAutopilotEnabled);
    fields_.bind(*mute_, &SettingsWorkingCopy::calendarAutopilotMuteMicrophone);
    fields_.bind(*filter_, &SettingsWorkingCopy::calendarAutopilotFilter);
    fields_.bind(*startLead_, &SettingsWorkingCopy::calendarAutopilotStartLeadSec);
    fields_.bind(*stopGrace_, &SettingsWorkingCopy::calendarAutopilotStopGraceSec);
    fields_.bind(*poll_, &SettingsWorkingCopy::calendarAutopilotPollIntervalSec);
    // Nothing is returned here; refresh() picks up the progress and the result from
    // calendarCheck().
    connect(check_, &QPushButton::clicked, this, [this] { model_.loadCalendars(); });
    connect(&model_, &SettingsPageModel::changed, this, &CalDAVSettingsView::refresh);
    refresh();
}

// Takes the change as a function that the model applies to its working copy, since settingsCopy()
// is only read in this view.
void CalDAVSettingsView::edit(const std::function<void(SettingsWorkingCopy&)>& change) {
    model_.editSettingsCopy(change);
}

// The text on the menu button. A chosen id cal-1 that the last check lists as Team gives "Team
// (cal-1)"; if the list lacks it, or is still empty, the bare id is shown, so a saved choice stays
// visible before any check. An empty id gives the prompt to select.
QString CalDAVSettingsView::selectedCalendarLabel() const {
    const auto& id = model_.settingsCopy().calDAVCalendarID;
    if (id.empty()) return SettingsWidgets::text("Select calendar");
    for (const auto& calendar : model_.calendarCheck().calendars)
        if (calendar.id == id)
            return fromUtf8(calendar.displayName) + QStringLiteral(" (") + fromUtf8(id) + QStringLiteral(")");
    return fromUtf8(id);
}

// Refills the menu from the last check's list and notes which entry stands for the current choice.
// That entry starts as the first one and is replaced as soon as a better match turns up.
void CalDAVSettingsView::rebuildCalendarMenu() {
    auto* menu = calendarMenu_->menu();
    menu->clear();
    // This entry clears the stored id, which is how a selection is undone.
    currentCalendarAction_ = menu->addAction(SettingsWidgets::text("Select calendar"), this, [this] {
        edit([](SettingsWorkingCopy& copy) { copy.calDAVCalendarID.clear(); });
    });
    const auto& calendars = model_.calendarCheck().calendars;
    const auto& id = model_.settingsCopy().calDAVCalendarID;
    // False for a saved id while no list is loaded, or when the calendar is no longer in it; the
    // id then gets an entry of its own.
    const bool known =
        std::any_of(calendars.begin(), calendars.end(), [&](const auto& c) { return c.id == id; });
    // choosing it leaves the selection as it is
    if (!id.empty() && !known) currentCalendarAction_ = menu->addAction(fromUtf8(id));
    // The handler captures the calendar by value, because the entry stays in the menu after this
    // loop and the model's list may have changed by the time it is chosen.
    for (const auto& calendar : calendars) {
        QAction* action = menu->addAction(fromUtf8(calendar.displayName) + QStringLiteral(" (") +
                                              fromUtf8(calendar.id) + QStringLiteral(")"),
                                          this, [this, calendar] { model_.selectCalendar(calendar); });
        // Compared by id, not by name, since two calendars can share a display name.
        if (calendar.id == id) currentCalendarAction_ = action;
    }
}

// Redraws everything from the model on each call, whichever part changed, so the pieces cannot
// drift apart. The dimming further down builds on the same copy and check state read here.
void CalDAVSettingsView::refresh() {
    const auto& copy = model_.settingsCopy();
    fields_.show(copy);
    // header_ lies outside connection_, so the switch that turns the calendar on is not dimmed
    // along with the fields.
    SettingsWidgets::setDimmed(*connection_, !copy.calDAVEnabled, 0.55);

    const CalendarCheckState& check = model_.calendarCheck();
    const bool loading = check.isLoading;
    const auto& calendars = check.calendars;
    const auto& message = check.status.text;
    const bool isError = check.status.isError;
    check_->findChild<QLabel*>(QStringLiteral("checkTitle"))
        ->setText(SettingsWidgets::text(loading ? "Checking\u2026" : "Check"));
    // Needs the connection fields filled in and no test or load under way, so a second click
    // cannot start another check while one runs.
    check_->setEnabled(copy.calendarConnectionFieldsReady() && !check.isTesting && !loading);
    // A message without an error is not enough: the count also needs at least one calendar, so a
    // finished check that found none shows no "0".
    const bool showCount = !isError && message && !calendars.empty();
    foundSeparator_->setVisible(showCount);
    found_->setVisible(showCount);
    // The number replaces %d after the text has been looked up, so a translation can place it
    // where its grammar wants it. Three calendars give "Found calendars: 3" and an arrow.
    found_->setText(SettingsWidgets::text("Found calendars: %d")
                        .replace(QStringLiteral("%d"), QString::number(calendars.size())) +
                    QStringLiteral("  \u2192"));

    const bool verified = model_.calendarConnectionVerified();
    // Both conditions matter: a verified connection with an empty list would open a menu with
    // nothing to pick. The label is set even when the button is disabled, so a saved calendar can
    // still be read.
    calendarMenu_->setEnabled(verified && !calendars.empty());
    calendarMenu_->setText(selectedCalendarLabel());
    rebuildCalendarMenu();

    // The same status text serves success and failure; only a failure is shown here, and a success
    // merely allows the count above. The label is emptied as well as hidden, so no old error
    // remains in it.
    error_->setVisible(message && isError);
    error_->setText(message && isError ? fromUtf8(*message) : QString());
    const auto setup = model_.calendarSetupMessage();
    setup_->setVisible(setup.has_value());
    setup_->setText(setup ? fromUtf8(*setup) : QString());

    // The whole section waits for the calendar to be on, the connection verified and a selection
    // ready; if one of them is lost, it is dimmed again.
    SettingsWidgets::setDimmed(*autopilot_,
                               !(copy.calDAVEnabled && verified && copy.calendarSelectionReady()), 0.55);
    // Depends on the autopilot switch alone, apart from the section's own dimming above.
    SettingsWidgets::setDimmed(*autopilotFields_, !copy.calendarAutopilotEnabled, 0.55);
}

}  // namespace corvane
