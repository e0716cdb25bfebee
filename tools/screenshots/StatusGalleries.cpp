// The Status, Meetings and Autopilot panes over fixed data at 2026-12-15 09:30 (the script runs
// in UTC): nothing running, a recording with live levels, a hundred meetings of every status,
// and a full day's schedule.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>

#include "Galleries.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "dashboard/AudioLevelStore.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/panes/AutopilotDayScheduleView.hpp"
#include "views/panes/AutopilotSection.hpp"
#include "views/panes/CurrentActivitySection.hpp"
#include "views/panes/RecentMeetingsSection.hpp"
#include "views/panes/StatusBanner.hpp"
#include "views/window/DashboardContentArea.hpp"

namespace corvane::screenshots {
namespace {

using namespace std::chrono;

// The fixed clock of these pictures: meeting times count back from it and the schedule takes it as
// now. The folder names in fixtureMeetings and the midnight in event() spell out the same date
// separately, so a new date has to be changed in all of them.
const sys_seconds kNow = sys_days{year{2026} / 12 / 15} + hours{9} + minutes{30};

// Meeting folders for the fixture rows; some hold a transcript, so their actions are enabled.
const QString& meetingsRoot() {
    // Both statics are made on the first call and last until the program exits, when QTemporaryDir
    // removes the folder and its contents. The path is kept in its own static because the function
    // returns a reference to it.
    static QTemporaryDir directory;
    static const QString path = directory.path();
    return path;
}

}  // namespace

// Makes count rows whose properties all follow from the index, so the same count gives the same
// list within a run; zero gives an empty one. Row 9, for example, is "Weekly sync" with status
// complete, in 2026-12-14/meeting-9, 830 minutes before kNow (19:40 the day before), with audio
// gaps and no summary.
std::vector<RecentMeeting> fixtureMeetings(int count) {
    // Position matters in this table: the audio gap test below picks slot 9 and relies on it being
    // a complete meeting. With twelve statuses against nine titles, a pairing comes round again
    // only after 36 rows.
    static const char* const statuses[] = {"complete",  "recording", "processing",
                                           "recorded",  "failed",    "interrupted",
                                           "cancelled", "partial",   "recording_interrupted",
                                           "complete",  "complete",  "summarizing"};
    static const char* const titles[] = {"Weekly sync",
                                         "Design review: the meetings table, its row heights and every "
                                         "action a row offers",
                                         "1:1 with Anna",
                                         "Customer call — Northwind",
                                         "Planning",
                                         "Retro",
                                         "Interview",
                                         "Budget",
                                         "Standup"};
    std::vector<RecentMeeting> list;
    for (int index = 0; index < count; ++index) {
        RecentMeeting meeting;
        // Eight meetings share a day folder: rows 0 to 7 go under 2026-12-15, row 8 starts
        // 2026-12-14 and row 99 lands in 2026-12-03. The day reaches 01 at row 119, so a longer
        // list would run out of valid dates.
        const QString name =
            QStringLiteral("2026-12-%1/meeting-%2").arg(15 - index / 8, 2, 10, QLatin1Char('0')).arg(index);
        const QString folder = meetingsRoot() + QLatin1Char('/') + name;
        // mkpath also makes the day folder and succeeds when the path already exists, so several
        // galleries in one run can use the same folders.
        QDir().mkpath(folder);
        // The id is the folder path itself. makeMeetingsPane builds the same string by hand to
        // refer to row 0.
        meeting.id = folder.toStdString();
        meeting.folderURL = folder.toStdString();
        meeting.title = titles[index % std::size(titles)];
        meeting.status = statuses[index % std::size(statuses)];
        // Rows 6, 17, 28 and so on keep an unset timestamp, to show a meeting without a time. The
        // others step back 90 minutes each, starting at 09:10 for row 0.
        if (index % 11 != 6) meeting.timestamp = kNow - minutes{90 * index + 20};
        // A finished meeting whose microphone was lost for a while.
        meeting.hasAudioGaps = index % std::size(statuses) == 9;
        if (meeting.status == "complete") {
            QFile transcript(folder + QStringLiteral("/transcript.txt"));
            transcript.open(QIODevice::WriteOnly);
            transcript.write("Transcript");
            // Complete rows sit at slots 0, 9 and 10 of each twelve. The first two always have an
            // index divisible by three, so the summary goes to rows 10, 22, 34 and so on, and the
            // other complete rows have a transcript alone.
            if (index % 3 != 0) meeting.summaryURL = (folder + QStringLiteral("/summary.md")).toStdString();
        }
        list.push_back(std::move(meeting));
    }
    return list;
}

namespace {

// Stacks the current activity over the recent meetings and puts them in a content area. A limit of
// zero or more is a fixed row count; a negative one makes the count follow the area's height, as
// set up at the end.
std::unique_ptr<QWidget> statusPane(const std::optional<CurrentActivity>& activity,
                                    const AudioLevelSnapshot& levels, int meetingCount, int limit,
                                    const std::optional<QString>& message, bool isError = false) {
    auto* pane = new QWidget;
    auto* store = new AudioLevelStore(pane);
    // The levels are in the store before the section is built over it, so no later update is
    // needed for the picture.
    store->update(levels);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(DashboardContentArea::spacing);
    auto* current = new CurrentActivitySection(*store, pane);
    current->setActivity(activity, false);
    column->addWidget(current);
    auto* recent = new RecentMeetingsSection(true, pane);
    recent->setLimit(limit);
    const std::vector<RecentMeeting> list = fixtureMeetings(meetingCount);
    recent->setMeetings(list, {});
    recent->setActionMessage(message, isError);
    column->addWidget(recent);
    // The stretch takes the spare height, which keeps both sections at the top at their own sizes.
    column->addStretch(1);
    auto area = inContentArea(DashboardPane::status, pane);
    if (limit < 0) {
        // As the window does: the rows follow the height, and the area is held at the size given
        // however much its content asks for.
        QObject::connect(
            static_cast<DashboardContentArea*>(area.get()), &DashboardContentArea::heightChanged, recent,
            [recent, current, column, hasActivity = activity.has_value(), meetingCount](int height) {
                // The lambda runs after statusPane has returned, so it holds copies of the
                // pointers and only a flag for the activity, whose reference would be gone by
                // then. The recent section is the connection's context, so the calls stop when it
                // is destroyed.
                recent->setLimit(DashboardContentArea::statusRecentMeetingsShown(
                    height, hasActivity, meetingCount, *current, column->spacing(), *recent));
            });
        // An explicit minimum stops the layout from imposing its content's minimum on the area. It
        // is 1 and not 0 because Qt treats a zero minimum as not set.
        area->setMinimumSize(1, 1);
    }
    return area;
}

// Start minutes count from midnight of the fixed day and may be negative: -45 with a length of 75
// runs from 23:15 the day before to 00:30. The id is built from the title, so two events with one
// title would share an id.
AutopilotScheduleEvent event(const char* title, int startMinute, int lengthMinutes, int participants,
                             bool link) {
    const sys_seconds midnight = sys_days{year{2026} / 12 / 15};
    return {std::string("event-") + title,
            title,
            midnight + minutes{startMinute},
            midnight + minutes{startMinute + lengthMinutes},
            participants,
            link};
}

std::unique_ptr<QWidget> autopilotPane(bool full) {
    auto* pane = new AutopilotSection;
    // fromSecsSinceEpoch gives a local time, so this reads 09:30 only when the process runs in
    // UTC.
    pane->schedule()->setNow(QDateTime::fromSecsSinceEpoch(kNow.time_since_epoch().count()));
    if (full) {
        pane->setAutopilotEnabled(true);
        // A calendar server out of reach, told as the dashboard tells it.
        pane->setScheduleError(QString::fromStdString(localizedCalDAVErrorDescription(
            std::make_exception_ptr(HTTPTransportError(HTTPTransportError::Reason::cannotConnect,
                                                       "Failed to connect to caldav.example.com port 443 "
                                                       "after 0 ms: Couldn't connect to server")))));
        // The times surround 09:30 on purpose: the standup ended at 08:45, the design review from
        // 09:00 to 10:00 is under way, and the rest follow. The first and last events cross
        // midnight at either end of the day.
        pane->setEvents({
            event("Late call across midnight", -45, 75, 2, true),
            event("Standup", 8 * 60 + 30, 15, 7, true),
            event("Design review of the dashboard: meetings table, autopilot schedule and the meters", 9 * 60,
                  60, 4, true),
            event("1:1 with Anna", 11 * 60, 30, 1, false),
            event("Customer call", 14 * 60, 45, 21, true),
            event("Planning", 16 * 60, 60, 12, false),
            event("Retro", 23 * 60 + 30, 60, 5, true),
        });
    }
    return inContentArea(DashboardPane::autopilot, pane);
}

}  // namespace

// The limit of 3 is not negative, so the row count stays fixed and the area keeps its ordinary
// minimum size.
std::unique_ptr<QWidget> makeEmptyStatusPane() {
    return statusPane(std::nullopt, {}, 0, 3, std::nullopt);
}

namespace {

// A meeting 12 min 34 s into its recording, both tracks heard from the named devices.
CurrentActivity recordingActivity() {
    // 754 is 12 * 60 + 34. It is a constant beside the time point, not a reading of the real
    // clock, so it is the same on each run.
    return {"f3a9c2d1-7b44-4e0a-9d3e-5c1b2a8f6e70", "recording", "recording",
            std::chrono::system_clock::time_point(kNow), 754};
}

AudioLevelSnapshot recordingLevels(std::string systemSource, std::string microphoneSource) {
    AudioLevelSnapshot levels;
    levels.system = 0.55;
    levels.microphone = 0.25;
    levels.systemSource = std::move(systemSource);
    levels.microphoneSource = std::move(microphoneSource);
    return levels;
}

}  // namespace

std::unique_ptr<QWidget> makeRecordingStatusPane() {
    AudioLevelSnapshot levels =
        recordingLevels("Built-in Audio Analog Stereo [alsa_output.pci-0000_00_1f.3.analog-stereo.monitor]",
                        "USB Headset Microphone [alsa_input.usb-headset]");
    // recordingLevels leaves this field at its default, and the picture with the error keeps it
    // so.
    levels.microphoneEchoCancellation = EchoCancellationStatus::enabled;
    return statusPane(recordingActivity(), levels, 12, -1,
                      QString::fromStdString(localized("Summary copied.")));
}

// Recording, with the error of a failed summary under the list, in the room the window leaves.
std::unique_ptr<QWidget> makeRecordingStatusPaneWithError() {
    // A prefix test, so "ru_RU" and "ru:en" count as Russian too; any other value, or none, gives
    // the English text. The message is written out in both languages here because it does not pass
    // through localized().
    const bool russian = qEnvironmentVariable("LANGUAGE").startsWith(QLatin1String("ru"));
    return statusPane(
        recordingActivity(), recordingLevels("Built-in Audio Analog Stereo", "USB Headset Microphone"), 12,
        -1,
        russian ? QString::fromUtf8("Не удалось сделать сводку «Еженедельная встреча»: OpenAI-совместимый "
                                    "провайдер не ответил за 120 секунд, локальная Ollama не запущена.")
                : QStringLiteral("Summary failed for \"Weekly sync\": the OpenAI-compatible provider "
                                 "did not answer within 120 seconds, and local Ollama is not running."),
        true);
}

std::unique_ptr<QWidget> makeMeetingsPane() {
    auto* pane = new RecentMeetingsSection(false);
    // The second argument holds the id of row 0, spelled exactly as fixtureMeetings builds it; a
    // different folder scheme there would leave it matching no row.
    pane->setMeetings(fixtureMeetings(100), {meetingsRoot().toStdString() + "/2026-12-15/meeting-0"});
    // A long error under the list: it wraps, its cause at the end in view.
    const bool russian = qEnvironmentVariable("LANGUAGE").startsWith(QLatin1String("ru"));
    pane->setActionMessage(
        russian
            ? QString::fromUtf8("Не удалось переименовать встречу: папку не удалось переместить (Отказано "
                                "в доступе). Проверьте, что в папку встреч можно писать, и попробуйте снова.")
            : QStringLiteral("Could not rename the meeting: the folder could not be moved (Permission "
                             "denied). Check that the meetings folder can be written and try again."),
        true);
    return inContentArea(DashboardPane::meetings, pane);
}

std::unique_ptr<QWidget> makeAutopilotPane() {
    return autopilotPane(true);
}

std::unique_ptr<QWidget> makeEmptyAutopilotPane() {
    return autopilotPane(false);
}

}  // namespace corvane::screenshots
