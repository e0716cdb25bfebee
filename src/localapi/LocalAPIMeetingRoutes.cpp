/*
 * Answers requests about meetings by joining the job list with the meeting folders on disk,
 * keeping nothing between requests but its two services. The handlers go through meetings(), which
 * loads the jobs, sorts them and lets record() look up a folder for each; a job without one drops
 * out. meetingPayload() then turns a record into JSON, while the summary and transcript routes
 * send the bytes of a file found by record(). A file can vanish between those two steps, so the
 * later reads allow for failure again.
 */
#include "localapi/LocalAPIMeetingRoutes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/common/FileSystem.hpp"
#include "core/common/Unicode.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageService.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "localapi/APIError.hpp"
#include "localapi/LocalAPIHandlers.hpp"

namespace corvane::localapi {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, without newline translation on platforms that do it. A
// file that cannot be opened gives nullopt, whereas an empty file gives an empty string.
std::optional<std::string> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The check matters for titles: a line of this text can become a JSON string, and the JSON library
// by default throws when it serialises invalid UTF-8.
std::optional<std::string> readUTF8(const fs::path& path) {
    auto text = readBytes(path);
    if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
    return text;
}

// Split at every "\n", empty lines kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives "a" and "". Empty text still gives one empty
    // line, so the result is never empty.
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The index of the line that closes a frontmatter opened by the first line, if any.
std::optional<std::size_t> frontmatterEnd(const std::vector<std::string>& lines) {
    // Both marker lines must be exactly "---". A block that is opened but not closed counts as no
    // frontmatter, so its text stays part of the body.
    if (lines.empty() || lines.front() != "---") return std::nullopt;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == "---") return i;
    return std::nullopt;
}

std::optional<fs::path> existing(const fs::path& path) {
    if (!somethingExistsAt(path)) return std::nullopt;
    return path;
}

nlohmann::json optionalPath(const std::optional<fs::path>& path) {
    return path ? nlohmann::json(path->string()) : nlohmann::json(nullptr);
}

void sortNewestCreationFirst(std::vector<Job>& jobs) {
    // Stable, so that jobs created at the same instant keep the order in which the repository gave
    // them.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.createdAt > b.createdAt; });
}

// A path that was absent when the record was built and a file that cannot be opened now end in the
// same 404, with the text in `missing`.
HTTPResponse fileAnswer(const std::optional<fs::path>& file, const char* contentType, const char* missing,
                        const HTTPRequest& request) {
    std::optional<std::string> bytes;
    if (file) bytes = readBytes(*file);
    if (!bytes) throw APIError(404, "not_found", missing);
    return LocalAPIHandlers::response(200, std::move(*bytes), std::string(contentType), request);
}

}  // namespace

LocalAPIMeetingRoutes::LocalAPIMeetingRoutes(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                             std::shared_ptr<StorageServiceProtocol> storageService)
    : jobRepository_(std::move(jobRepository)), storageService_(std::move(storageService)) {}

std::optional<MeetingRecord> LocalAPIMeetingRoutes::record(const Job& job) {
    std::optional<MeetingPaths> paths;
    // A failed lookup costs only this meeting. If the exception went on, one bad folder would make
    // meetings() fail for all the others.
    try {
        paths = storageService_->findMeetingPaths(job.id, job.createdAt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!paths) return std::nullopt;
    MeetingRecord out;
    out.job = job;
    out.folderURL = paths->folderURL;
    out.summaryURL = existing(out.folderURL / "summary.md");
    out.transcriptTextURL = existing(out.folderURL / "transcript.txt");
    out.transcriptJSONURL = existing(out.folderURL / "transcript_merged.json");
    out.bundleURL = existing(out.folderURL / "bundle.zip");
    // Comes after summaryURL is set, because the title may have to be read from the summary.
    out.title = meetingTitle(out.folderURL, out.summaryURL);
    return out;
}

// Each call looks up a folder for every job and, where no custom title exists, reads the summary
// too, so the cost grows with the number of jobs even when one meeting is wanted.
std::vector<MeetingRecord> LocalAPIMeetingRoutes::meetings() {
    auto jobs = jobRepository_->load();
    sortNewestCreationFirst(jobs);
    std::vector<MeetingRecord> out;
    for (const auto& job : jobs)
        if (auto made = record(job)) out.push_back(std::move(*made));
    return out;
}

MeetingRecord LocalAPIMeetingRoutes::loadMeeting(const std::string& id) {
    // The loop keeps the temporary list alive, so the match can be moved out of it. Should two
    // jobs share a meeting id, the newest wins because of the sort order.
    for (auto& meeting : meetings())
        if (meeting.job.meetingId == id) return std::move(meeting);
    throw APIError(404, "not_found", "Meeting not found.");
}

std::string LocalAPIMeetingRoutes::meetingTitle(const fs::path& folderURL,
                                                const std::optional<fs::path>& summaryURL) {
    // A title the user gave (or the recording's own) names the meeting, as in the dashboard.
    if (auto title = StorageService::customMeetingTitle(folderURL)) return std::move(*title);
    const std::string folderName = folderURL.filename().string();
    if (!summaryURL) return folderName;
    const auto text = readUTF8(*summaryURL);
    if (!text) return folderName;
    // stripFrontmatter() returns a vector of its own, so the loop does not depend on the temporary
    // made by lines().
    for (const auto& line : stripFrontmatter(lines(*text))) {
        const auto trimmed = Unicode::trimWhitespace(line);
        // Trimming serves only the test. For "# Notes", "" and "  Budget agreed" the title is the
        // third line with its two leading spaces.
        if (!trimmed.empty() && !trimmed.starts_with("#")) return line;
    }
    return folderName;
}

std::vector<std::string> LocalAPIMeetingRoutes::stripFrontmatter(const std::vector<std::string>& lines) {
    const auto end = frontmatterEnd(lines);
    if (!end) return lines;
    // The extra 1 skips the closing marker itself: with markers at 0 and 2 the body starts at 3.
    // If the marker is the last line, the result is empty.
    return {lines.begin() + static_cast<std::ptrdiff_t>(*end) + 1, lines.end()};
}

bool LocalAPIMeetingRoutes::isFallbackSummary(const fs::path& url) {
    const auto text = readUTF8(url);
    if (!text) return false;
    const auto all = lines(*text);
    const auto end = frontmatterEnd(all);
    if (!end) return false;
    // Only lines between the markers are searched, so the same words in the body do not count. An
    // unreadable summary or one without frontmatter has already given false.
    for (std::size_t i = 1; i < *end; ++i)
        if (all[i].find("status: partial_success") != std::string::npos) return true;
    return false;
}

// Files that were not found appear as null paths instead of being left out. Building a payload
// opens the summary again for the fallback mark.
nlohmann::json LocalAPIMeetingRoutes::meetingPayload(const MeetingRecord& record) {
    return {{"id", record.job.meetingId},
            {"jobId", record.job.id},
            {"title", record.title},
            {"status", record.job.status},
            {"stage", record.job.stage},
            {"createdAt", LocalAPIHandlers::iso8601(record.job.createdAt)},
            {"summaryPath", optionalPath(record.summaryURL)},
            {"transcriptPath", optionalPath(record.transcriptTextURL)},
            {"zipPath", optionalPath(record.bundleURL)},
            {"fallbackSummary", record.summaryURL ? isFallbackSummary(*record.summaryURL) : false}};
}

HTTPResponse LocalAPIMeetingRoutes::handleMeetingsToday(const HTTPRequest& request) {
    const auto [from, to] = LocalAPIHandlers::localDay(std::chrono::system_clock::now());
    auto items = nlohmann::json::array();
    // The range is half open: a meeting created exactly at `from` is listed, one created exactly
    // at `to` is not.
    for (const auto& meeting : meetings())
        if (meeting.job.createdAt >= from && meeting.job.createdAt < to)
            items.push_back(meetingPayload(meeting));
    return LocalAPIHandlers::jsonResponse({{"items", items}}, request);
}

HTTPResponse LocalAPIMeetingRoutes::handleMeetingsRecent(const HTTPRequest& request) {
    const auto pagination = LocalAPIHandlers::pagination(request.query);
    const auto all = meetings();
    // Payloads are made by index on demand, so the second read of a summary happens just for the
    // entries that page() asks for.
    return LocalAPIHandlers::jsonResponse(
        LocalAPIHandlers::page(all.size(), pagination, [&](std::size_t i) { return meetingPayload(all[i]); }),
        request);
}

HTTPResponse LocalAPIMeetingRoutes::handleMeetingRoute(const HTTPRequest& request) {
    const auto pieces = request.pathComponents();
    if (pieces.size() < 2) throw APIError(404, "not_found", "Meeting route not found.");
    // The id is resolved before the rest of the path is looked at, so an unknown id answers
    // "Meeting not found." whatever follows it.
    const auto meeting = loadMeeting(pieces[1]);
    if (pieces.size() == 2) return LocalAPIHandlers::jsonResponse(meetingPayload(meeting), request);
    if (pieces.size() == 3 && pieces[2] == "summary")
        return fileAnswer(meeting.summaryURL, "text/markdown; charset=utf-8", "Meeting summary not found.",
                          request);
    if (pieces.size() == 3 && pieces[2] == "transcript") {
        const auto format = request.query.find("format");
        // Only the exact value "txt" selects the plain text. A missing format or a different value
        // gets the merged JSON.
        if (format != request.query.end() && format->second == "txt")
            return fileAnswer(meeting.transcriptTextURL, "text/plain; charset=utf-8",
                              "Meeting transcript not found.", request);
        return fileAnswer(meeting.transcriptJSONURL, "application/json", "Meeting transcript JSON not found.",
                          request);
    }
    throw APIError(404, "not_found", "Meeting route not found.");
}

}  // namespace corvane::localapi
