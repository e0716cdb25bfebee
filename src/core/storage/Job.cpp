/*
 * Derives job values and turns them into JSON and back. Decoding goes through the readRequired and
 * date helpers, which throw JsonDecodeError, and fills a local record that replaces the caller's
 * only after the last member has been read, so a failed decode leaves the target untouched.
 * Encoding exists twice: to_json builds a JSON object, while appendJobJSON writes the same text
 * straight into a string through MemberWriter. A member added to one must be added to the other
 * and to from_json, or the forms part ways.
 */
#include "core/storage/Job.hpp"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/common/JsonRead.hpp"
#include "core/common/JsonWrite.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/storage/JobProgress.hpp"

namespace corvane {
namespace {

constexpr std::array<std::string_view, 5> kTerminalStatuses = {JobStatus::completed,
                                                               JobStatus::partialSuccess, JobStatus::failed,
                                                               JobStatus::cancelled, JobStatus::skipped};

// Unlike readField, a required member may be neither missing nor null.
template <typename T>
void readRequired(const nlohmann::json& object, const char* key, T& out) {
    // find returns end() on a value that is not an object, so without this check an array would be
    // reported as lacking a member.
    requireObject(object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw JsonDecodeError(std::string("missing member \"") + key + "\"");
    readField(object, key, out);
}

TimePoint parseDate(const std::string& text, const char* key) {
    const auto parsed = parseISO8601(text);
    if (!parsed) throw JsonDecodeError(std::string(key) + ": not an ISO-8601 date: " + text);
    return *parsed;
}

TimePoint readRequiredDate(const nlohmann::json& object, const char* key) {
    std::string text;
    readRequired(object, key, text);
    return parseDate(text, key);
}

// A missing or null member gives no date, but text that is present and does not parse throws, just
// as for a required date.
std::optional<TimePoint> readOptionalDate(const nlohmann::json& object, const char* key) {
    std::optional<std::string> text;
    readField(object, key, text);
    if (!text) return std::nullopt;
    return parseDate(*text, key);
}

// Members in the order nlohmann's object (a sorted map) writes them, each on its own line,
// appended straight to the output with nothing built apart first.
class MemberWriter {
  public:
    // depth is the nesting of the braces themselves: at depth 2 members are indented by 6 spaces
    // and the closing brace by 4. The opening brace goes out here without indentation, wherever
    // the caller's text ends.
    MemberWriter(std::string& out, int depth) : out_(out), depth_(depth) { out_ += '{'; }

    // name is written without escaping, so it must be a plain literal. Exactly one value has to
    // follow before the next key.
    void key(std::string_view name) {
        out_.append(first_ ? "\n" : ",\n");
        first_ = false;
        out_.append(static_cast<std::size_t>(2 * (depth_ + 1)), ' ');
        out_ += '"';
        out_.append(name);
        out_.append("\": ");
    }
    bool string(std::string_view name, std::string_view value) {
        key(name);
        return appendJSONString(out_, value);
    }
    void raw(std::string_view name, std::string_view value) {
        key(name);
        out_.append(value);
    }
    void integer(std::string_view name, long long value) {
        key(name);
        // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
        // of room and its error code goes unchecked.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, static_cast<std::size_t>(end - digits));
    }
    void date(std::string_view name, TimePoint value) {
        key(name);
        out_ += '"';
        appendISO8601UTC(out_, value);
        out_ += '"';
    }
    void close() {
        if (!first_) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(2 * depth_), ' ');
        }
        out_ += '}';
    }

  private:
    std::string& out_;
    int depth_;
    bool first_ = true;
};

}  // namespace

Job Job::newRecording(std::string id, std::string source, std::chrono::system_clock::time_point createdAt) {
    Job job{
        .id = id,
        .meetingId = id,
        .status = {},
        .stage = {},
        .progressPercent = std::nullopt,
        .source = std::move(source),
        .createdAt = createdAt,
        .updatedAt = createdAt,
        .completedAt = std::nullopt,
        .retryCount = 0,
        .error = std::nullopt,
        .warnings = {},
    };
    return job.movedTo(JobStatus::recording, JobStage::recording, createdAt);
}

Job Job::movedTo(std::string_view newStatus, std::string_view newStage,
                 std::chrono::system_clock::time_point now) const {
    Job moved = *this;
    moved.status = std::string(newStatus);
    moved.stage = std::string(newStage);
    // percent takes the stage first, the reverse of this method's order, and a swap would still
    // compile. Stage "transcribing_mic" with status "processing" gives 40.
    moved.progressPercent = JobProgress::percent(newStage, newStatus);
    moved.updatedAt = now;
    return moved;
}

// The match is exact, so a status this build does not know counts as not terminal.
bool Job::isTerminal() const {
    for (const auto terminal : kTerminalStatuses)
        if (status == terminal) return true;
    return false;
}

void to_json(nlohmann::json& j, const Job::ErrorState& error) {
    j = nlohmann::json::object();
    j["code"] = error.code;
    j["message"] = error.message;
    writeOptional(j, "stage", error.stage);
    j["retryable"] = error.retryable;
}

void from_json(const nlohmann::json& j, Job::ErrorState& error) {
    Job::ErrorState read;
    readRequired(j, "code", read.code);
    readRequired(j, "message", read.message);
    readField(j, "stage", read.stage);
    readRequired(j, "retryable", read.retryable);
    error = std::move(read);
}

void to_json(nlohmann::json& j, const Job& job) {
    j = nlohmann::json::object();
    j["id"] = job.id;
    j["meetingId"] = job.meetingId;
    j["status"] = job.status;
    j["stage"] = job.stage;
    writeOptional(j, "progressPercent", job.progressPercent);
    j["source"] = job.source;
    j["createdAt"] = formatISO8601UTC(job.createdAt);
    j["updatedAt"] = formatISO8601UTC(job.updatedAt);
    if (job.completedAt) j["completedAt"] = formatISO8601UTC(*job.completedAt);
    j["retryCount"] = job.retryCount;
    if (job.error) j["error"] = *job.error;
    j["warnings"] = job.warnings;
}

void from_json(const nlohmann::json& j, Job& job) {
    Job read;
    readRequired(j, "id", read.id);
    readRequired(j, "meetingId", read.meetingId);
    readRequired(j, "status", read.status);
    readRequired(j, "stage", read.stage);
    readField(j, "progressPercent", read.progressPercent);
    readRequired(j, "source", read.source);
    read.createdAt = readRequiredDate(j, "createdAt");
    read.updatedAt = readRequiredDate(j, "updatedAt");
    read.completedAt = readOptionalDate(j, "completedAt");
    // From here on a missing or null member is accepted, so a job stored without them still
    // decodes.
    readField(j, "retryCount", read.retryCount);
    readField(j, "error", read.error);
    readField(j, "warnings", read.warnings);
    job = std::move(read);
}

// MemberWriter writes in call order and does not sort, so the calls must stay in alphabetical
// order of their names, here and in the nested error; a new member goes in at its sorted place,
// not at the end.
bool appendJobJSON(std::string& out, const Job& job, int depth) {
    MemberWriter member(out, depth);
    if (job.completedAt) member.date("completedAt", *job.completedAt);
    member.date("createdAt", job.createdAt);
    if (job.error) {
        member.key("error");
        // Shares out with the outer writer, which must write nothing until error.close(). With
        // depth 2 the error's members get 8 spaces and its closing brace 6.
        MemberWriter error(out, depth + 1);
        if (!error.string("code", job.error->code) || !error.string("message", job.error->message))
            return false;
        error.raw("retryable", job.error->retryable ? "true" : "false");
        if (job.error->stage && !error.string("stage", *job.error->stage)) return false;
        error.close();
    }
    if (!member.string("id", job.id) || !member.string("meetingId", job.meetingId)) return false;
    if (job.progressPercent) member.integer("progressPercent", *job.progressPercent);
    member.integer("retryCount", job.retryCount);
    if (!member.string("source", job.source) || !member.string("stage", job.stage) ||
        !member.string("status", job.status))
        return false;
    member.date("updatedAt", job.updatedAt);
    member.key("warnings");
    if (job.warnings.empty()) {
        out += "[]";
    } else {
        // Warnings sit one level below the members: with depth 2, 8 spaces for each text and 6 for
        // the closing bracket.
        const std::string indent(static_cast<std::size_t>(2 * (depth + 2)), ' ');
        out += '[';
        for (std::size_t i = 0; i < job.warnings.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            out += indent;
            if (!appendJSONString(out, job.warnings[i])) return false;
        }
        out += '\n';
        out.append(static_cast<std::size_t>(2 * (depth + 1)), ' ');
        out += ']';
    }
    member.close();
    return true;
}

}  // namespace corvane
