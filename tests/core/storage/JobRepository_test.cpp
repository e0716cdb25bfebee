/*
 * Tests the repository that keeps the job list in one JSON file under the home folder. A change
 * reads the current file, applies itself, sorts newest first, trims to the history limit and
 * replaces the file by rename, so several repositories and threads can share it without losing
 * updates. The repository also keeps what it last read or wrote, and the tests compare this with a
 * fresh reading of the file. Content that cannot be parsed is moved aside and the list starts
 * empty, while a read that fails leaves the file alone and blocks the write.
 */
#include "core/storage/JobRepository.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/common/AtomicFile.hpp"
#include "core/common/SetAsideFiles.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/logging/LoggingService.hpp"
#include "support/FakeTime.hpp"
#include "support/ReadFailures.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The parsed result is used without a check, so the text must be a valid date that the time type
// can hold.
TimePoint at(const char* iso) {
    return *parseISO8601(iso);
}

// Builds a job whose meetingId equals its id. The reader test relies on this to notice a job put
// together from two different ones.
Job makeJob(std::string id, const char* createdAt, const char* updatedAt) {
    Job job;
    // The id is copied here before the next line moves from it; the other way round the job's id
    // could end up empty.
    job.id = id;
    job.meetingId = std::move(id);
    job.status = "recorded";
    job.stage = "recorded";
    job.source = "manual";
    job.createdAt = at(createdAt);
    job.updatedAt = at(updatedAt);
    return job;
}

std::vector<std::string> idsOf(const std::vector<Job>& jobs) {
    std::vector<std::string> ids;
    for (const auto& job : jobs) ids.push_back(job.id);
    return ids;
}

// A home folder with "corvane/state" (made by storage preparation in the app), a logger
// writing beside it, and a clock the test moves.
class JobRepositoryTest : public ::testing::Test {
  protected:
    JobRepositoryTest() {
        ::setenv("TZ", "UTC", 1);
        // The folder has to exist beforehand, because the repository does not create it.
        fs::create_directories(home / "corvane" / "state");
        // A fixed time makes the file's updatedAt and the names of set-aside copies predictable.
        clock->set(at("2026-12-14T13:15:38Z"));
    }

    // Each call gives a new repository that has kept nothing yet, so its first answer comes from
    // the file.
    JobRepository repository(std::int64_t limit = JobRepository::defaultHistoryLimit) {
        return JobRepository(logger, limit, home.path(), clock);
    }
    fs::path stateDir() const { return home / "corvane" / "state"; }
    fs::path jobsFile() const { return stateDir() / "jobs.json"; }
    // A missing file throws here and fails the test instead of passing for an empty list.
    json fileJson() const { return json::parse(readFileIfExists(jobsFile()).value()); }
    std::vector<std::string> fileIds() const {
        std::vector<std::string> ids;
        // The document needs a name: looping over a member of a temporary would read it after it
        // was destroyed.
        const json file = fileJson();
        for (const auto& job : file.at("jobs")) ids.push_back(job.at("id"));
        return ids;
    }
    // No log file counts as empty text, so comparing with "" proves that nothing was logged.
    std::string logText() const { return readFileIfExists(logs / "app.log").value_or(""); }

    // Both folders come before the logger that writes into one of them, so they are removed after
    // it is gone.
    test::TempDir home;
    test::TempDir logs;
    std::shared_ptr<LoggingService> logger = std::make_shared<LoggingService>(logs.path());
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
};

// Two repository objects on one jobs file (one reaching it through a link to the home
// folder) lose no update however their calls interleave.
TEST_F(JobRepositoryTest, RepositoriesOnOneFileLoseNoUpdate) {
    test::TempDir links;
    // The two paths differ as text but lead to the same file, so a lock chosen by the path as
    // given would not protect it.
    fs::create_directory_symlink(home.path(), links / "home");
    JobRepository first(logger, JobRepository::defaultHistoryLimit, home.path(), clock);
    JobRepository second(logger, JobRepository::defaultHistoryLimit, links / "home", clock);
    std::vector<std::thread> writers;
    // Four threads add 25 different ids each. That makes 100 jobs, below the default limit of 500,
    // so a missing job means a lost update and not trimming.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Threads with even and odd numbers use opposite repositories at the same step,
                // which mixes writes through both objects.
                JobRepository& repository = (t + i) % 2 == 0 ? first : second;
                repository.upsert(makeJob("job-" + std::to_string(t) + "-" + std::to_string(i),
                                          "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(first.load().size(), 100u);
    EXPECT_EQ(logText(), "");
}

// A removal takes out its job and nothing another writer added meanwhile; a removal that
// finds nothing writes nothing.
TEST_F(JobRepositoryTest, RemoveLosesNoConcurrentUpdateAndWritesOnlyWhenItRemoves) {
    JobRepository remover = repository();
    JobRepository writer = repository();
    std::vector<Job> seeded;
    for (int i = 0; i < 50; ++i)
        seeded.push_back(makeJob("old-" + std::to_string(i), "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
    // The old jobs are in the file before the other thread starts, so each removal has something
    // to take out.
    remover.save(seeded);
    std::thread adding([&] {
        for (int i = 0; i < 50; ++i)
            writer.upsert(
                makeJob("new-" + std::to_string(i), "2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z"));
    });
    for (int i = 0; i < 50; ++i) remover.remove("old-" + std::to_string(i));
    adding.join();
    const auto ids = idsOf(writer.load());
    // 50 old jobs plus 50 new ones minus 50 removals leaves 50, and the next check shows that they
    // are the new ones.
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_TRUE(
        std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("new-"); }));

    const auto before = fs::last_write_time(jobsFile());
    const auto bytes = readFileIfExists(jobsFile());
    // With the clock a day further, even a rewrite of the same jobs would change updatedAt and so
    // the bytes. The modification time also catches a rewrite with equal content.
    clock->set(at("2026-12-15T13:15:38Z"));
    remover.remove("missing");
    EXPECT_EQ(readFileIfExists(jobsFile()), bytes);
    EXPECT_EQ(fs::last_write_time(jobsFile()), before);
}

// One repository shared by every part of the app: readers on several threads (a job, the list
// shared, the list copied) always see one whole list while others replace, add and remove jobs,
// through it and through another repository on the same file.
TEST_F(JobRepositoryTest, ReadersOnAnyThreadSeeOneWholeListWhileOthersWrite) {
    // 200 jobs and one extra stay below the default limit of 500, so trimming cannot explain a
    // missing job.
    constexpr int kJobs = 200;
    // Ids past the short-string buffer: a list freed or changed under a reader shows.
    const auto idOf = [](int i) { return "meeting-recording-job-" + std::to_string(i); };
    JobRepository shared = repository();
    JobRepository other = repository();
    std::vector<Job> seeded;
    for (int i = 0; i < kJobs; ++i)
        seeded.push_back(makeJob(idOf(i), "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
    shared.save(seeded);

    // A whole list holds every seeded job once and whole, newest first, and at most one more.
    const auto whole = [](const std::vector<Job>& jobs) {
        std::vector<std::string> ids;
        for (const Job& job : jobs) {
            // A job read while it was being changed could show an id and a meetingId that no
            // longer match.
            if (job.meetingId != job.id) return false;
            if (job.id.starts_with("meeting-")) ids.push_back(job.id);
        }
        // Sorting puts equal ids next to each other, so adjacent_find can rule out duplicates. 200
        // ids without a duplicate are then the 200 seeded ones.
        std::sort(ids.begin(), ids.end());
        // Sorting a copy again must not change the order of ids, which shows that the reader got
        // the list newest first.
        auto sorted = jobs;
        JobRepository::sortNewestFirst(sorted);
        return ids.size() == kJobs && std::adjacent_find(ids.begin(), ids.end()) == ids.end() &&
               jobs.size() <= kJobs + 1 && idsOf(sorted) == idsOf(jobs);
    };
    std::atomic<bool> writing = true;
    std::atomic<int> faults = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // 13 shares no factor with 200, so the 100 steps of one thread touch 100 different
                // jobs. For t = 1 and i = 20 the index is (7 + 260) % 200 = 67.
                Job job =
                    makeJob(idOf((t * 7 + i * 13) % kJobs), "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z");
                // A later time moves the job up the list, so readers meet reordering as well as
                // changed contents.
                job.updatedAt += std::chrono::seconds(i);
                job.progressPercent = i % 100;
                shared.upsert(job);
            }
        });
    }
    writers.emplace_back([&] {
        // The job is added through one repository and removed through the other, so the second
        // must see the first one's write. Only one extra job exists at a time, hence the limit of
        // kJobs + 1 above.
        for (int i = 0; i < 50; ++i) {
            const std::string id = "extra-" + std::to_string(i);
            other.upsert(makeJob(id, "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
            shared.remove(id);
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            for (int i = 0; writing; ++i) {
                for (int n = 0; n < 10; ++n) {
                    const std::string id = idOf((r * 31 + i * 10 + n) % kJobs);
                    // Seeded jobs are replaced but never removed, so a lookup that finds nothing
                    // is a fault as much as a wrong job is.
                    const auto job = (r % 2 == 0 ? shared : other).get(id);
                    if (!job || job->id != id || job->meetingId != id) ++faults;
                }
                if (!whole(*shared.snapshot())) ++faults;
                if (!whole(other.load())) ++faults;
            }
        });
    }
    // The writers finish first, then the flag ends the readers' loops. Joining the readers before
    // clearing it would wait forever.
    for (auto& writer : writers) writer.join();
    writing = false;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(faults.load(), 0);
    // After the last removal no extra job is left and the seeded jobs are still there once each.
    EXPECT_TRUE(whole(shared.load()));
    EXPECT_EQ(logText(), "");
}

TEST_F(JobRepositoryTest, FirstLoadCreatesAPrivateEmptyFile) {
    auto repo = repository();
    EXPECT_TRUE(repo.load().empty());
    // Loading without a file writes an empty one, dated by the injected clock.
    EXPECT_EQ(fileJson(), json::parse(R"({"jobs":[],"updatedAt":"2026-12-14T13:15:38Z","version":1})"));
    struct stat st {};
    ASSERT_EQ(::stat(jobsFile().c_str(), &st), 0);
    // Readable and writable by the owner alone, with no rights for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(repo.get("missing"), std::nullopt);
    EXPECT_FALSE(fs::exists(stateDir() / "jobs.json.tmp"));
    EXPECT_EQ(logText(), "");
}

TEST_F(JobRepositoryTest, WritesNewestFirstAndTrimsToTheLimit) {
    auto repo = repository(3);
    // Five jobs against a limit of 3: "newest" leads by updatedAt, three share the next time, and
    // "old" comes last. The tie order decides which of those three is dropped, and "tie-a" goes
    // together with "old".
    repo.save({
        makeJob("old", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"),
        makeJob("tie-a", "2026-01-02T10:00:00Z", "2026-01-03T10:00:00Z"),
        makeJob("newest", "2026-01-01T09:00:00Z", "2026-01-05T10:00:00Z"),
        makeJob("tie-b", "2026-01-02T10:00:00Z", "2026-01-03T10:00:00Z"),
        makeJob("created-later", "2026-01-02T11:00:00Z", "2026-01-03T10:00:00Z"),
    });
    // Equal updatedAt: later createdAt first, then the greater id.
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"newest", "created-later", "tie-b"}));
    EXPECT_EQ(idsOf(repo.load()), fileIds());
    const std::string text = readFileIfExists(jobsFile()).value();
    EXPECT_LT(text.find("\"jobs\""), text.find("\"updatedAt\""));  // keys sorted
    EXPECT_LT(text.find("\"updatedAt\""), text.find("\"version\""));
}

TEST_F(JobRepositoryTest, LoadTrimsWithoutRewritingAFileOverTheLimit) {
    repository(10).save({makeJob("a", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"),
                         makeJob("b", "2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z"),
                         makeJob("c", "2026-01-03T10:00:00Z", "2026-01-03T10:00:00Z")});
    const auto before = readFileIfExists(jobsFile());
    // The oldest job is left out of the answer but stays in the file, so a repository with a
    // larger limit can still read it.
    EXPECT_EQ(idsOf(repository(2).load()), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(readFileIfExists(jobsFile()), before);
}

TEST_F(JobRepositoryTest, ALimitBelowOneMeansTheDefault) {
    // Taken literally, a limit of 0 would throw away the job just saved. INT64_MIN is the lowest
    // input and would overflow if it were negated.
    for (const std::int64_t limit : std::initializer_list<std::int64_t>{0, -1, -500, INT64_MIN}) {
        auto repo = repository(limit);
        EXPECT_EQ(repo.historyLimit(), 500) << limit;
        repo.save({makeJob("kept", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z")});
        EXPECT_EQ(idsOf(repo.load()), std::vector<std::string>{"kept"}) << limit;
    }
}

TEST_F(JobRepositoryTest, UpsertReplacesByIdOrAddsAndKeepsTheOrder) {
    auto repo = repository();
    repo.upsert(makeJob("first", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
    repo.upsert(makeJob("second", "2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z"));
    Job changed = makeJob("first", "2026-01-01T10:00:00Z", "2026-01-03T10:00:00Z");
    changed.status = "completed";
    repo.upsert(changed);
    // The changed job now dates from January 3 and passes "second" from January 2. It was replaced
    // and not added again, so the count stays at two.
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(repo.get("first"), changed);
    EXPECT_EQ(repo.load().size(), 2u);
}

// The file is what the JSON library writes for the jobs: two-space indents, members in order.
TEST_F(JobRepositoryTest, WritesTheFileAsTheJsonLibraryDoes) {
    auto repo = repository();
    Job full = makeJob("full", "2026-01-01T10:00:00Z", "2026-01-02T10:00:00Z");
    full.progressPercent = 55;
    full.completedAt = at("2026-01-02T10:00:00Z");
    // The line break, quotes and tab in these texts have to be escaped exactly as the library does
    // it.
    full.error =
        Job::ErrorState{.code = "x", .message = "line\n\"two\"", .stage = "merging", .retryable = false};
    full.warnings = {"a", "b\tc"};
    // An empty list, one job and two jobs cover the brackets without content and the comma between
    // entries.
    for (const auto& jobs :
         {std::vector<Job>{}, std::vector<Job>{full},
          std::vector<Job>{full, makeJob("bare", "2026-01-01T09:00:00Z", "2026-01-01T09:00:00Z")}}) {
        repo.save(jobs);
        const std::string text = readFileIfExists(jobsFile()).value();
        json expected = json::object();
        expected["version"] = 1;
        // The time is taken from the file itself, so this test is about layout and not about the
        // clock.
        expected["updatedAt"] = json::parse(text)["updatedAt"];
        expected["jobs"] = jobs;
        // Compared as text and not as parsed JSON, since parsing would hide differences in spacing
        // and member order.
        EXPECT_EQ(text, expected.dump(2));
    }
}

// An upsert copies the text of the jobs it leaves alone from its last write: after every kind
// of change (a job moved up or down, one changed in place, a new one in the middle or beyond
// the limit, a change by another writer in between) the file is still, byte for byte, what the
// JSON library writes for the jobs a model of the same changes holds.
TEST_F(JobRepositoryTest, UpsertsWriteTheFileAsAWholeWriteWould) {
    auto repo = repository(6);
    std::vector<Job> model;
    for (int i = 0; i < 6; ++i) {
        // job-0 dates from January 1 and job-5 from January 6, so the model starts oldest first
        // until the first change sorts it.
        const std::string day = "2026-01-0" + std::to_string(i + 1) + "T10:00:00Z";
        model.push_back(makeJob("job-" + std::to_string(i), day.c_str(), day.c_str()));
    }
    // An escaped quote in a job that is not edited later checks that copied text is carried over
    // whole and not cut at the quote.
    model.back().warnings = {"w\"1"};
    repo.save(model);
    // Applies one change to the repository and to the plain model, then compares the file with a
    // complete write of the model.
    const auto change = [&](Job job) {
        repo.upsert(job);
        const auto it =
            std::find_if(model.begin(), model.end(), [&](const Job& j) { return j.id == job.id; });
        if (it != model.end()) {
            *it = job;
        } else {
            model.push_back(job);
        }
        JobRepository::sortNewestFirst(model);
        // The model trims after sorting, as the repository must, so a job older than the kept six
        // drops out at once.
        if (model.size() > 6) model.resize(6);
        const std::string text = readFileIfExists(jobsFile()).value();
        json expected = json::object();
        expected["version"] = 1;
        expected["updatedAt"] = json::parse(text)["updatedAt"];
        expected["jobs"] = model;
        EXPECT_EQ(text, expected.dump(2)) << "after " << job.id;
    };
    // The model is not sorted yet, so index 1 is job-1. After the change the order is job-1,
    // job-5, job-4, job-3, job-2, job-0, and the later indexes refer to the list as sorted by the
    // change before.
    Job moved = model[1];
    moved.updatedAt = at("2026-02-01T10:00:00Z");  // to the top
    change(moved);
    moved = model[0];
    moved.updatedAt = at("2026-01-03T12:00:00Z");  // down again, to the middle
    change(moved);
    // This is job-3, since job-1 has gone down to fourth place. Its dates stay the same, so its
    // text changes but not its position.
    moved = model[2];
    moved.progressPercent = 50;  // in place
    moved.error = Job::ErrorState{.code = "c", .message = "m", .stage = std::nullopt, .retryable = true};
    change(moved);
    // One minute-free hour after job-3, so it lands just above it and pushes job-0 over the limit.
    change(makeJob("new-middle", "2026-01-04T11:00:00Z", "2026-01-04T11:00:00Z"));
    // The new job itself falls off the end, so the list of jobs in the file stays as it was.
    change(makeJob("new-oldest", "2025-01-01T10:00:00Z", "2025-01-01T10:00:00Z"));  // beyond the limit
    change(makeJob("new-newest", "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"));
    // Another writer's file: its texts are read, not the last write's.
    auto other = repository(6);
    Job fromOther = model[3];
    fromOther.status = "completed";
    other.upsert(fromOther);
    // The model has to follow by hand, because this change did not go through the helper. Its
    // dates are unchanged, so the order still holds.
    model[3] = fromOther;
    // The next change goes through the first repository again and must keep the other writer's
    // "completed" in the text it copies.
    moved = model[4];
    moved.updatedAt = at("2026-04-01T10:00:00Z");
    change(moved);
}

TEST_F(JobRepositoryTest, ReadsFractionsBackAsWholeSecondsAndAnyVersion) {
    auto repo = repository();
    Job job = makeJob("frac", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z");
    job.updatedAt += std::chrono::milliseconds(900);
    repo.save({job});
    // The file stores whole seconds, so 10:00:00.9 comes back as 10:00:00.
    EXPECT_EQ(repo.get("frac")->updatedAt, at("2026-01-01T10:00:00Z"));

    json file = fileJson();
    // The version must be present but its value is not checked: a file marked 2 is read like one
    // marked 1.
    file["version"] = 2;
    writeFileAtomically(jobsFile(), file.dump());
    EXPECT_EQ(idsOf(repo.load()), std::vector<std::string>{"frac"});
}

// The repository keeps what it last read or wrote; whatever it answers must be what a
// repository reading the file afresh answers, and a change by anyone else must be seen.
TEST_F(JobRepositoryTest, KeptJobsAreWhatTheFileReadsBackAndOthersChangesAreSeen) {
    auto repo = repository(3);
    Job withFraction = makeJob("a", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z");
    withFraction.updatedAt += std::chrono::milliseconds(700);
    withFraction.progressPercent = 40;
    Job withStrayBytes = makeJob("b", "2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z");
    // These two bytes are not valid UTF-8, so JSON cannot hold them as they are. The kept job must
    // match what the file gives back and not what was handed in.
    withStrayBytes.warnings = {"tool said \xff\xfe"};
    // Builds a new repository for each comparison, so its answer comes from the file and not from
    // anything kept.
    const auto fresh = [&] { return repository(3).load(); };

    // Every date in fractions, one before 1970 (where whole seconds round down, away from zero).
    Job everyMember = makeJob("z", "1969-12-31T23:59:59Z", "2026-01-01T09:00:00Z");
    // This is 0.75 seconds before 1970. Rounded down it reads 23:59:59, while cutting towards zero
    // would give midnight on January 1, 1970.
    everyMember.createdAt += std::chrono::milliseconds(250);
    // One nanosecond short of the next second still reads back as 09:00:00.
    everyMember.updatedAt += std::chrono::nanoseconds(999'999'999);
    everyMember.completedAt = at("2026-01-01T09:30:00Z") + std::chrono::microseconds(1);
    everyMember.error =
        Job::ErrorState{.code = "merge_failed", .message = "m", .stage = "merging", .retryable = true};
    everyMember.warnings = {"w1", "w2"};
    repo.save({withFraction, everyMember});
    EXPECT_EQ(repo.load(), fresh());
    repo.save({withFraction});
    EXPECT_EQ(repo.load(), fresh());
    repo.upsert(withStrayBytes);
    EXPECT_EQ(repo.load(), fresh());
    // Three newer jobs with a limit of 3 push "a" and "b" out, so the kept list has to be trimmed
    // like the file.
    for (const char* id : {"c", "d", "e"})
        repo.upsert(makeJob(id, "2026-01-03T10:00:00Z", "2026-01-03T10:00:00Z"));
    EXPECT_EQ(repo.load(), fresh());
    EXPECT_EQ(repo.load().size(), 3u);

    // Replaced by another writer.
    repository(3).save({makeJob("other", "2026-01-04T10:00:00Z", "2026-01-04T10:00:00Z")});
    // The repository still held three other jobs, so this answer shows that it noticed the
    // replaced file.
    EXPECT_EQ(idsOf(repo.load()), std::vector<std::string>{"other"});

    // Edited in place to the same size: only the modification time tells.
    std::string text = readFileIfExists(jobsFile()).value();
    // Seven characters, quotes included, replace seven. Only the first match is changed, so the
    // size of the file stays the same.
    text.replace(text.find("\"other\""), 7, "\"ot-er\"");
    // Opened without truncating and written in place, so the file also keeps its identity, unlike
    // after a rename.
    const int fd = ::open(jobsFile().c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    // The access time is left alone and the modification time is set to a fixed second in 2033. A
    // quick edit could otherwise fall within the same clock tick as the last write and go unseen.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ASSERT_EQ(::futimens(fd, later), 0);
    ::close(fd);
    EXPECT_EQ(idsOf(repo.load()), std::vector<std::string>{"ot-er"});
    EXPECT_EQ(repo.get("ot-er")->id, "ot-er");

    // Removed: made again, empty.
    fs::remove(jobsFile());
    EXPECT_TRUE(repo.load().empty());
    EXPECT_TRUE(fs::exists(jobsFile()));
}

TEST_F(JobRepositoryTest, ReplacesTheFileByRenameAndClearsALeftoverTemporaryFile) {
    auto repo = repository();
    repo.save({makeJob("old", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z")});
    const std::string oldText = readFileIfExists(jobsFile()).value();
    writeFileAtomically(stateDir() / "jobs.json.tmp", "half a write from a crash");
    // The open descriptor keeps pointing at the old file after a rename puts another in its place.
    const int oldFile = ::open(jobsFile().c_str(), O_RDONLY);
    ASSERT_GE(oldFile, 0);

    repo.save({makeJob("new", "2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z")});

    // A reader that opened the old file still sees all of it: nothing was written in place.
    std::string seen(oldText.size() + 16, '\0');
    // The buffer has 16 bytes to spare, so a file that had grown would show up as well as one that
    // was cut or overwritten.
    const ssize_t n = ::pread(oldFile, seen.data(), seen.size(), 0);
    ::close(oldFile);
    seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(seen, oldText);
    EXPECT_EQ(fileIds(), std::vector<std::string>{"new"});
    // The leftover from the earlier crash does not block the save, and its content does not reach
    // jobs.json.
    EXPECT_FALSE(fs::exists(stateDir() / "jobs.json.tmp"));
}

TEST_F(JobRepositoryTest, SetsAsideAnUnreadableFileAndStartsEmpty) {
    const json validJob = makeJob("x", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z");
    json noStage = validJob;
    // One bad job among good ones makes the whole file count as unreadable; it is not skipped on
    // its own.
    noStage.erase("stage");
    json late = validJob;
    // TimePoint counts nanoseconds, and in 64 bits these reach from about 1677 to 2262. The years
    // 2300 and 1500 would overflow, so they are treated as bad content.
    late["createdAt"] = "2300-01-01T10:00:00Z";
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"not JSON", "{ this is not json"},
        {"a trailing comma, as a hand edit leaves it",
         R"({"version": 1, "updatedAt": "2026-01-01T10:00:00Z", "jobs": [],})"},
        {"no version", json{{"updatedAt", "2026-01-01T10:00:00Z"}, {"jobs", json::array()}}.dump()},
        {"no updatedAt", json{{"version", 1}, {"jobs", json::array()}}.dump()},
        {"no jobs", json{{"version", 1}, {"updatedAt", "2026-01-01T10:00:00Z"}}.dump()},
        {"a job without stage", json{{"version", 1},
                                     {"updatedAt", "2026-01-01T10:00:00Z"},
                                     {"jobs", json::array({validJob, noStage})}}
                                    .dump()},
        {"a date past what the time type holds",
         json{{"version", 1}, {"updatedAt", "2026-01-01T10:00:00Z"}, {"jobs", json::array({late})}}.dump()},
        {"a date before what the time type holds",
         json{{"version", 1}, {"updatedAt", "1500-01-01T10:00:00Z"}, {"jobs", json::array({validJob})}}
             .dump()},
        {"nested deeper than any jobs file",
         R"({"version": 1, "updatedAt": "2026-01-01T10:00:00Z", "jobs": [], "x": )" + std::string(100, '[') +
             std::string(100, ']') + "}"},
    };
    int second = 0;
    setSetAsideFileHandler([](const SetAsideFile&) {});  // what earlier tests set aside
    std::vector<SetAsideFile> heard;
    setSetAsideFileHandler([&](const SetAsideFile& file) { heard.push_back(file); });
    for (const auto& c : cases) {
        // The clock moves one second for each case, so every copy gets its own stamped name
        // without a number added.
        clock->set(at("2026-12-14T13:15:00Z") + std::chrono::seconds(++second));
        const std::string stamp = formatTimeUTC(clock->now(), "%Y%m%d-%H%M%S");
        writeFileAtomically(jobsFile(), c.content);
        EXPECT_TRUE(repository().load().empty()) << c.what;
        // The copy holds the original bytes, so the user can still repair it by hand.
        EXPECT_EQ(readFileIfExists(stateDir() / ("jobs.json.corrupt-" + stamp)), c.content) << c.what;
        EXPECT_EQ(fileJson()["jobs"], json::array()) << c.what;
        EXPECT_NE(logText().find("[WARN] [Storage] Corrupted jobs state moved to jobs.json.corrupt-" + stamp +
                                 ". Resetting jobs state.\n"),
                  std::string::npos)
            << c.what;
        // The user hears of it too, with the copy's place.
        ASSERT_FALSE(heard.empty()) << c.what;
        EXPECT_EQ(heard.back().kind, SetAsideFileKind::jobs);
        EXPECT_EQ(heard.back().copy, stateDir() / ("jobs.json.corrupt-" + stamp)) << c.what;
    }
    // The handler refers to the local list, so it must not stay installed after this test.
    setSetAsideFileHandler(nullptr);
    // One report for each case: a file is not announced twice.
    EXPECT_EQ(heard.size(), std::size(cases));
}

// A read that fails is not a bad file: the jobs stay where recovery will look for them, and
// an upsert does not replace them all with its one job.
TEST_F(JobRepositoryTest, AFailedReadLeavesTheFileAndWritesNothing) {
    const std::vector<Job> stored{makeJob("a", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"),
                                  makeJob("b", "2026-01-02T10:00:00Z", "2026-01-02T10:00:00Z")};
    for (const auto failure : test::kAllReadFailures) {
        SCOPED_TRACE(test::describe(failure));
        // remove_all also clears a folder standing in the file's place, so each kind of failure
        // starts from a good file.
        fs::remove_all(jobsFile());
        fs::remove(logs / "app.log");
        repository().save(stored);
        // Opening the log needs a descriptor of its own. Without this line the errors checked
        // below could not be written once none are left.
        logger->log("log file open before the descriptors run out", LoggingService::LogLevel::info, "Test");
        {
            // The failure lasts as long as this object, so the checks after the block can read
            // files again.
            const auto failing = test::makeReadsFail(failure, jobsFile());
            auto repo = repository();
            EXPECT_TRUE(repo.load().empty());
            EXPECT_FALSE(repo.get("a"));
            // An upsert has to read the stored jobs before it writes. Treating the failed read as
            // an empty list would replace both of them with this one job.
            repo.upsert(makeJob("new", "2026-01-03T10:00:00Z", "2026-01-03T10:00:00Z"));
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(stateDir())) names.push_back(entry.path().filename());
        // One name means that no set-aside copy and no temporary file were left behind.
        EXPECT_EQ(names, std::vector<std::string>{"jobs.json"});
        if (failure == test::ReadFailure::descriptorLimit) {
            // Once the limit is lifted, the two stored jobs read back and the refused one is not
            // among them.
            EXPECT_EQ(idsOf(repository().load()), (std::vector<std::string>{"b", "a"}));
        }
        const std::string log = logText();
        const std::string path = jobsFile().string();
        EXPECT_NE(log.find("[ERROR] [Storage] Failed to read jobs state at " + path + ": "),
                  std::string::npos)
            << log;
        // The refused save is logged with its reason, apart from the failed read itself.
        EXPECT_NE(log.find("[ERROR] [Storage] Failed to save jobs state to " + path +
                           ": the jobs file could not be read\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Corrupted"), std::string::npos) << log;
    }
}

TEST_F(JobRepositoryTest, NeverDeletesAnEarlierSetAsideCopy) {
    auto repo = repository();
    for (const char* content : {"first bad", "second bad", "third bad"}) {
        writeFileAtomically(jobsFile(), content);
        EXPECT_TRUE(repo.load().empty());  // all within the same second
    }
    // The clock stands still, so the three copies want the same name. The first keeps it, and the
    // later ones get -2 and -3 instead of overwriting it.
    EXPECT_EQ(readFileIfExists(stateDir() / "jobs.json.corrupt-20261214-131538"), "first bad");
    EXPECT_EQ(readFileIfExists(stateDir() / "jobs.json.corrupt-20261214-131538-2"), "second bad");
    EXPECT_EQ(readFileIfExists(stateDir() / "jobs.json.corrupt-20261214-131538-3"), "third bad");
    EXPECT_NE(logText().find("moved to jobs.json.corrupt-20261214-131538-3."), std::string::npos);
}

TEST_F(JobRepositoryTest, UpsertOverACorruptFileKeepsTheOneJob) {
    writeFileAtomically(jobsFile(), "garbage");
    auto repo = repository();
    // Unlike after a failed read, the content was read and found bad, so it is set aside and the
    // upsert goes on from an empty list.
    repo.upsert(makeJob("only", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
    EXPECT_EQ(fileIds(), std::vector<std::string>{"only"});
}

TEST_F(JobRepositoryTest, LogsAndCarriesOnWithoutTheStateFolder) {
    fs::remove_all(stateDir());
    auto repo = repository();
    EXPECT_TRUE(repo.load().empty());
    // Neither call throws: a save that cannot be written is logged and the caller carries on.
    repo.save({makeJob("lost", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z")});
    repo.upsert(makeJob("lost", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"));
    const std::string log = logText();
    const std::string path = jobsFile().string();
    EXPECT_NE(log.find("[ERROR] [Storage] Failed to create jobs state at " + path + ": "), std::string::npos)
        << log;
    const auto firstSave = log.find("[ERROR] [Storage] Failed to save jobs state to " + path + ": ");
    ASSERT_NE(firstSave, std::string::npos) << log;
    // Searching again past the first match shows that the upsert logged its own failure besides
    // the one from save.
    EXPECT_NE(log.find("Failed to save jobs state to ", firstSave + 1), std::string::npos) << log;
    // The repository leaves the folder missing and does not make it again on its own.
    EXPECT_FALSE(fs::exists(stateDir()));
}

}  // namespace
}  // namespace corvane
