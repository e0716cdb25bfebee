// The meetings pane with its hundred rows: building it, and refreshing it after one meeting
// changed, next to a QTableWidget holding the same texts. A refresh should cost a small
// fraction of a build, since it touches only the changed row. Then opening the pane as the
// window shows it (the card in a scroll area of the window's height, laid out and drawn once)
// over 100 and over 10,000 meetings: only the rows in view are made, so both cost the same.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <vector>

#include "RatioReporter.hpp"
#include "views/panes/RecentMeetingsSection.hpp"
#include "views/panes/RecentMeetingsTable.hpp"

namespace corvane {
namespace {

constexpr int kMeetings = 100;
constexpr QSize kPaneSize{720, 560};

const QTemporaryDir& folders() {
    static const QTemporaryDir directory;
    return directory;
}

// A hundred meetings, every other one with a transcript on disk, as the library lists them.
const std::vector<RecentMeeting>& meetings() {
    static const std::vector<RecentMeeting> list = [] {
        static const char* const statuses[] = {"complete", "processing", "failed", "recorded", "partial"};
        std::vector<RecentMeeting> result;
        for (int index = 0; index < kMeetings; ++index) {
            const QString folder = folders().path() + QStringLiteral("/2026-12-15/meeting-%1").arg(index);
            QDir().mkpath(folder);
            if (index % 2 == 0) {
                QFile transcript(folder + QStringLiteral("/transcript.txt"));
                transcript.open(QIODevice::WriteOnly);
                transcript.write("words");
            }
            RecentMeeting meeting;
            meeting.id = folder.toStdString();
            meeting.folderURL = meeting.id;
            meeting.title = "Meeting number " + std::to_string(index);
            meeting.status = statuses[index % std::size(statuses)];
            meeting.timestamp = std::chrono::system_clock::time_point(std::chrono::hours(490'000 + index));
            result.push_back(meeting);
        }
        return result;
    }();
    return list;
}

// As many meetings as asked, the first hundred those above (only those have folders on disk).
std::vector<RecentMeeting> manyMeetings(int count) {
    std::vector<RecentMeeting> result = meetings();
    for (int index = kMeetings; index < count; ++index) {
        RecentMeeting meeting = meetings()[std::size_t(index % kMeetings)];
        meeting.id = (folders().path() + QStringLiteral("/2026-12-14/meeting-%1").arg(index)).toStdString();
        meeting.folderURL = meeting.id;
        result.push_back(std::move(meeting));
    }
    return result;
}

void BM_MeetingsPaneOpen(benchmark::State& state) {
    // Shared, as the pane takes the view model's list.
    const auto list = std::make_shared<const std::vector<RecentMeeting>>(manyMeetings(int(state.range(0))));
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* section = new RecentMeetingsSection(false);
        section->setMeetings(list, {});
        area.setWidget(section);
        area.resize(kPaneSize);
        QPixmap frame = area.grab();
        benchmark::DoNotOptimize(frame);
        state.counters["rows made"] = double(section->table()->rows().size());
    }
}
BENCHMARK(BM_MeetingsPaneOpen)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MeetingsTableBuild(benchmark::State& state) {
    for (auto _ : state) {
        RecentMeetingsTable table;
        table.setMeetings(meetings(), {});
        table.resize(720, table.sizeHint().height());
        benchmark::DoNotOptimize(table.rows().data());
    }
}
BENCHMARK(BM_MeetingsTableBuild)->Unit(benchmark::kMillisecond);

void BM_MeetingsTableOneFieldRefresh(benchmark::State& state) {
    RecentMeetingsTable table;
    table.setMeetings(meetings(), {});
    table.resize(720, table.sizeHint().height());
    std::vector<RecentMeeting> refreshed = meetings();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        refreshed[42].status = flip ? "failed" : "partial";
        table.setMeetings(refreshed, {});
        benchmark::DoNotOptimize(table.rows().data());
    }
}
BENCHMARK(BM_MeetingsTableOneFieldRefresh)->Unit(benchmark::kMillisecond);

void BM_TableWidgetBuild(benchmark::State& state) {
    for (auto _ : state) {
        QTableWidget table(kMeetings, 4);
        table.setHorizontalHeaderLabels({"Title", "Date", "Status", "Actions"});
        for (int row = 0; row < kMeetings; ++row) {
            const RecentMeeting& meeting = meetings()[std::size_t(row)];
            table.setItem(row, 0, new QTableWidgetItem(QString::fromStdString(meeting.title)));
            table.setItem(row, 1, new QTableWidgetItem(QStringLiteral("15.12.26\n09:05")));
            table.setItem(row, 2, new QTableWidgetItem(QString::fromStdString(meeting.status)));
            table.setItem(row, 3, new QTableWidgetItem(QStringLiteral("Open Transcript")));
        }
        table.resize(720, 4000);
        benchmark::DoNotOptimize(table.item(0, 0));
    }
}
BENCHMARK(BM_TableWidgetBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return corvane::bench::runWithMedianRatios(argc, argv,
                                               {{"BM_MeetingsTableBuild", "BM_TableWidgetBuild", 0,
                                                 "meetings table, build 100 rows / QTableWidget build"},
                                                {"BM_MeetingsTableOneFieldRefresh", "BM_MeetingsTableBuild",
                                                 0.1, "one-field refresh / build of the same table"},
                                                {"BM_MeetingsPaneOpen/10000", "BM_MeetingsPaneOpen/100", 1.2,
                                                 "meetings pane opened, 10,000 / 100 meetings"}});
}
