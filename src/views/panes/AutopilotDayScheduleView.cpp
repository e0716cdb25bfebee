/*
 * Lays out a day heading with a clock badge, a scrolling list of event rows and a placeholder that
 * takes the list's place on a day without events. What the list shows follows from events_ and
 * now_: setEvents and setNow change one of them and call rebuild, which rewrites the heading and
 * recreates the rows. A single-shot timer runs tick at the start of the next minute; tick goes
 * through setNow and then arms the following wait. The rules for filtering, state, list height and
 * plurals are static functions that touch no view.
 */
#include "views/panes/AutopilotDayScheduleView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "views/components/ElidedLabel.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

QString clockTime(const QDateTime& at) {
    return at.toString(QStringLiteral("HH:mm"));
}

const QColor& upcomingColor() {
    static const QColor color = QColor::fromRgbF(0.4f, 0.55f, 0.7f);
    return color;
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 given 0.5 ends
// at 0.25. The colour is taken by value, so the caller's stays as it was.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The clock badge's pale capsule.
class Capsule : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A radius of half the height makes the ends full semicircles, 16 px at the badge's height
        // of 32.
        RoundedBox::paint(painter, QRectF(rect()), height() / 2.0, CVDesign::black(0.04));
    }
};

// The coloured stripe between a row's times and its title.
class Stripe : public QWidget {
  public:
    Stripe(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(3, 34); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        RoundedBox::paint(painter, QRectF(rect()), 2, color_);
    }

  private:
    QColor color_;
};

// Builds one row as a snapshot of the event at `now`. Its state, colours and badge are not updated
// afterwards; a change shows only because rebuild deletes the row and calls this again. The parent
// owns the row, and the object names set here are what rows() and other lookups search for.
QWidget* makeRow(const AutopilotScheduleEvent& event, const QDateTime& now, QWidget* parent) {
    using TimeState = AutopilotDayScheduleView::TimeState;
    const TimeState state = AutopilotDayScheduleView::timeState(event, now);
    const bool past = state == TimeState::past;
    // These start out as invalid colours, so each case has to set all four; a new state that
    // leaves one out would pass an invalid colour on to the painting below.
    QColor stripe, background, outline, badge;
    switch (state) {
        case TimeState::current:
            stripe = badge = CVDesign::accent();
            background = withOpacity(CVDesign::accent(), 0.1);
            outline = withOpacity(CVDesign::accent(), 0.18);
            break;
        case TimeState::past:
            stripe = withOpacity(CVDesign::secondaryText(), 0.45);
            background = CVDesign::black(0.025);
            outline = CVDesign::hairline();
            badge = CVDesign::secondaryText();
            break;
        case TimeState::upcoming:
            stripe = badge = upcomingColor();
            background = withOpacity(QColor::fromRgbF(0.88f, 0.91f, 0.95f), 0.55);
            outline = CVDesign::hairline();
            break;
    }

    auto* row = new RoundedBox(parent);
    row->setObjectName(QStringLiteral("scheduleRow"));
    row->setRadius(8);
    row->setFill(background);
    row->setOutline(outline, 1);
    // scheduleListHeight multiplies this same constant by the row count, so a row of another
    // height would make the list too short or too tall.
    row->setFixedHeight(AutopilotDayScheduleView::rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(12);

    auto* times = new QWidget(row);
    // One width for the times in each row keeps the stripes and titles aligned down the list.
    times->setFixedWidth(54);
    auto* timeColumn = new QVBoxLayout(times);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(0);
    QLabel* start = ViewStyle::label(clockTime(DashboardFormatters::localDateTime(event.startAt)),
                                     CVTypography::bodySemibold(),
                                     past ? CVDesign::secondaryText() : CVDesign::primaryText(), times);
    start->setObjectName(QStringLiteral("start"));
    QLabel* end = ViewStyle::label(clockTime(DashboardFormatters::localDateTime(event.endAt)),
                                   CVTypography::caption(), CVDesign::secondaryText(), times);
    end->setObjectName(QStringLiteral("end"));
    timeColumn->addWidget(start, 0, Qt::AlignRight);
    timeColumn->addWidget(end, 0, Qt::AlignRight);
    layout->addWidget(times, 0, Qt::AlignVCenter);

    layout->addWidget(new Stripe(stripe, row), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* title =
        new ElidedLabel(QString::fromStdString(event.title), CVTypography::bodySemibold(),
                        past ? CVDesign::secondaryText() : CVDesign::primaryText(), Qt::ElideRight, row);
    title->setObjectName(QStringLiteral("title"));
    // Preferred lets a long title shrink and elide so that the badge still fits. The stretch after
    // the badge takes the spare width, which keeps the badge right beside a short title.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    heading->addWidget(title, 0);
    QLabel* badgeLabel = ViewStyle::label(AutopilotDayScheduleView::badgeText(state),
                                          CVTypography::captionSemibold(), badge, row);
    badgeLabel->setObjectName(QStringLiteral("badge"));
    heading->addWidget(badgeLabel, 0);
    heading->addStretch(1);
    texts->addLayout(heading);

    auto* details = new QHBoxLayout;
    details->setSpacing(6);
    QLabel* participants =
        ViewStyle::label(AutopilotDayScheduleView::participantCountText(event.participantCount),
                         CVTypography::caption(), CVDesign::secondaryText(), row);
    participants->setObjectName(QStringLiteral("participants"));
    details->addWidget(participants);
    // The symbol only marks that the event has a meeting link; it is a plain label and opens
    // nothing.
    if (event.hasMeetingURL) {
        auto* link = new QLabel(row);
        link->setTextFormat(Qt::PlainText);
        link->setObjectName(QStringLiteral("link"));
        SymbolIcons::apply(*link, "link", CVDesign::secondaryText(), CVTypography::caption().pixelSize());
        details->addWidget(link);
    }
    details->addStretch(1);
    texts->addLayout(details);
    layout->addLayout(texts, 1);
    return row;
}

}  // namespace

AutopilotDayScheduleView::AutopilotDayScheduleView(std::vector<AutopilotScheduleEvent> events,
                                                   QWidget* parent)
    : QWidget(parent), events_(std::move(events)), now_(QDateTime::currentDateTime()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(14);
    auto* dayColumn = new QVBoxLayout;
    dayColumn->setSpacing(2);
    // The day, weekday and clock labels are created empty; the rebuild that ends the constructor
    // gives them their first text.
    day_ = ViewStyle::label({}, CVTypography::pageTitle(), CVDesign::primaryText(), this);
    day_->setObjectName(QStringLiteral("day"));
    weekday_ = ViewStyle::label({}, CVTypography::body(), CVDesign::secondaryText(), this);
    weekday_->setObjectName(QStringLiteral("weekday"));
    dayColumn->addWidget(day_);
    dayColumn->addWidget(weekday_);
    heading->addLayout(dayColumn);
    heading->addStretch(1);
    auto* badge = new Capsule(this);
    badge->setFixedHeight(32);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(12, 0, 12, 0);
    badgeLayout->setSpacing(6);
    auto* clockIcon = new QLabel(badge);
    clockIcon->setTextFormat(Qt::PlainText);
    SymbolIcons::apply(*clockIcon, "clock", CVDesign::primaryText(),
                       CVTypography::bodySemibold().pixelSize());
    badgeLayout->addWidget(clockIcon);
    clock_ = ViewStyle::label({}, CVTypography::bodySemibold(), CVDesign::primaryText(), badge);
    clock_->setObjectName(QStringLiteral("clock"));
    badgeLayout->addWidget(clock_);
    heading->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(heading);

    allDay_ = ViewStyle::label(text("All day").toUpper(), CVTypography::captionSemibold(),
                               CVDesign::secondaryText(), this);
    allDay_->setObjectName(QStringLiteral("allDay"));
    allDay_->setContentsMargins(0, 0, 0, 4);
    // The hairline along the caption's bottom edge.
    auto* allDayBlock = new QWidget(this);
    auto* allDayLayout = new QVBoxLayout(allDayBlock);
    allDayLayout->setContentsMargins(0, 0, 0, 0);
    allDayLayout->setSpacing(0);
    allDay_->setParent(allDayBlock);
    allDayLayout->addWidget(allDay_);
    auto* line = new QWidget(allDayBlock);
    line->setFixedHeight(1);
    // A plain child widget does not fill itself from its palette by default, so without this the
    // hairline's colour would not show.
    line->setAutoFillBackground(true);
    ViewStyle::setColor(*line, QPalette::Window, CVDesign::hairline());
    allDayLayout->addWidget(line);
    column->addWidget(allDayBlock);

    list_ = new QScrollArea(this);
    list_->setObjectName(QStringLiteral("scheduleList"));
    list_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so rows fill the list and long titles elide, which
    // matters because the horizontal scroll bar is off.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    listContent_ = new QWidget(list_);
    listContent_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(listContent_);
    // The pixel above and the pixel below the rows are the 2 that scheduleListHeight adds; change
    // them together.
    rowsLayout_->setContentsMargins(0, 1, 0, 1);
    rowsLayout_->setSpacing(rowSpacing);
    list_->setWidget(listContent_);
    column->addWidget(list_);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("emptySchedule"));
    empty_->setMinimumHeight(emptyMinimumHeight);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    auto* calendar = new QLabel(empty_);
    calendar->setTextFormat(Qt::PlainText);
    SymbolIcons::apply(*calendar, "calendar", CVDesign::secondaryText(),
                       CVTypography::iconLarge().pixelSize());
    emptyColumn->addWidget(calendar, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(ViewStyle::label(text("No calendar events today."), CVTypography::body(),
                                            CVDesign::secondaryText(), empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(empty_);

    // A fixed minute from whenever the view was built runs up to a minute behind the wall clock:
    // each tick is timed to the next minute's start instead.
    timer_.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is up to 3 seconds on a full
    // minute's wait.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AutopilotDayScheduleView::tick);
    timer_.start(millisecondsToNextMinute(now_));
    // Comes last because rebuild uses the labels, the rows' layout, the list and the placeholder,
    // all of which must exist by then.
    rebuild();
}

void AutopilotDayScheduleView::tick() {
    setNow(QDateTime::currentDateTime());
    // A wake a little early reads the old minute and comes back within milliseconds.
    timer_.start(millisecondsToNextMinute(QDateTime::currentDateTime()));
}

// Subtracts the time already spent in the minute from 60,000. At 10:15:42.300 that is 60,000 -
// 42,300 = 17,700 ms. Exactly on a minute it gives the full 60,000 and at 59.999 seconds it gives
// 1, so the result is never 0 and the timer cannot fire in a tight loop.
int AutopilotDayScheduleView::millisecondsToNextMinute(const QDateTime& now) {
    constexpr int minute = 60'000;
    const QTime time = now.time();
    const int intoMinute = time.second() * 1000 + time.msec();
    return minute - intoMinute % minute;
}

void AutopilotDayScheduleView::setEvents(std::vector<AutopilotScheduleEvent> events) {
    // Equal events leave the existing row widgets alone, so a repeated load costs no rebuild and
    // pointers from rows() stay valid.
    if (events == events_) return;
    events_ = std::move(events);
    rebuild();
}

// Leaves the timer as it is: a time set from outside holds until the next tick puts the system
// clock's time back. Rows are rebuilt even when the minute is the same.
void AutopilotDayScheduleView::setNow(const QDateTime& now) {
    now_ = now;
    rebuild();
}

// Checking the end as well as the start keeps an event that runs from 23:00 yesterday to 01:00
// today. Both are converted to local time first, because the same instant can fall on different
// dates in different zones.
std::vector<AutopilotScheduleEvent> AutopilotDayScheduleView::todayEvents(
    const std::vector<AutopilotScheduleEvent>& events, const QDateTime& now) {
    const QDate today = now.toLocalTime().date();
    std::vector<AutopilotScheduleEvent> kept;
    for (const AutopilotScheduleEvent& event : events)
        if (DashboardFormatters::localDateTime(event.startAt).date() == today ||
            DashboardFormatters::localDateTime(event.endAt).date() == today)
            kept.push_back(event);
    // Events with the same start keep the order they came in, so they do not swap places between
    // rebuilds.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& left, const auto& right) { return left.startAt < right.startAt; });
    return kept;
}

// Rows plus the gaps between them plus 2 px of margins, capped at the maximum. Three rows give 162
// + 12 + 2 = 176; six give 324 + 30 + 2 = 356, which is cut to 340 so the list scrolls. A negative
// count is treated as 0 and gives 2, and rebuild hides the list when it has no rows.
int AutopilotDayScheduleView::scheduleListHeight(int rowCount) {
    const int count = std::max(rowCount, 0);
    return std::min(rowHeight * count + rowSpacing * std::max(count - 1, 0) + 2, maximumListHeight);
}

AutopilotDayScheduleView::TimeState AutopilotDayScheduleView::timeState(const AutopilotScheduleEvent& event,
                                                                        const QDateTime& now) {
    const QDateTime start = DashboardFormatters::localDateTime(event.startAt);
    const QDateTime end = DashboardFormatters::localDateTime(event.endAt);
    // Both ends are inclusive: an event from 09:00 to 10:00 is current at exactly 10:00:00.000 and
    // past a millisecond later. Of two back-to-back events, both are current at the shared
    // instant.
    if (start <= now && now <= end) return TimeState::current;
    if (now > end) return TimeState::past;
    return TimeState::upcoming;
}

QString AutopilotDayScheduleView::participantCountText(int count, const QString& firstPreferredLanguage) {
    // A prefix test, so a tag with a region such as ru-RU matches too.
    if (firstPreferredLanguage.startsWith(QLatin1String("ru"))) {
        const int lastDigit = count % 10;
        const int lastTwo = count % 100;
        const char* noun = "участников";
        // The last digit picks the form, except that the teens take the default one. 1 and 21 get
        // the first form, 3 and 22 the second; 5, 11, 12 and 112 keep the default, since 11 and 12
        // as the last two digits are excluded.
        if (lastDigit == 1 && lastTwo != 11)
            noun = "участник";
        else if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14))
            noun = "участника";
        return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(noun);
    }
    return count == 1 ? QStringLiteral("1 participant")
                      : QString::number(count) + QStringLiteral(" participants");
}

QString AutopilotDayScheduleView::participantCountText(int count) {
    // value(0) tolerates an empty list of languages, and the count then falls through to the
    // English wording.
    return participantCountText(count, QLocale::system().uiLanguages().value(0));
}

QString AutopilotDayScheduleView::badgeText(TimeState state) {
    switch (state) {
        case TimeState::current:
            return text("Now");
        case TimeState::past:
            return text("Done");
        case TimeState::upcoming:
            break;
    }
    return text("Upcoming");
}

// Children are listed in the order they were created, which is the order rebuild adds them in, so
// the result runs down the timeline. The pointers last only until the next rebuild, which can be
// the next minute.
QList<QWidget*> AutopilotDayScheduleView::rows() const {
    return listContent_->findChildren<QWidget*>(QStringLiteral("scheduleRow"), Qt::FindDirectChildrenOnly);
}

void AutopilotDayScheduleView::rebuild() {
    // Without the weekday: the line below the day names it.
    day_->setText(DashboardFormatters::longDate(now_.date()));
    weekday_->setText(DashboardFormatters::interfaceLocale().toString(now_.date(), QStringLiteral("dddd")));
    clock_->setText(clockTime(now_));

    // takeAt only detaches an item from the layout, so the row widget and the item are deleted
    // separately. The trailing stretch has no widget, and deleting null does nothing. Deleting at
    // once, not later, keeps old rows out of what rows() finds.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<AutopilotScheduleEvent> today = todayEvents(events_, now_);
    for (const AutopilotScheduleEvent& event : today)
        rowsLayout_->addWidget(makeRow(event, now_, listContent_));
    // Takes up any spare height so that the rows stay packed at the top.
    rowsLayout_->addStretch(1);
    // The list and the placeholder are shown in turn, so just one of them takes up space in the
    // column.
    list_->setFixedHeight(scheduleListHeight(int(today.size())));
    list_->setVisible(!today.empty());
    empty_->setVisible(today.empty());
}

}  // namespace corvane
