/*
 * Answers the job requests of the local API: a page of jobs, a single job, and the cancelling of
 * one. Reads go to the repository alone, while a cancel is handed to the recording adapter or the
 * pipeline orchestrator, depending on which holds the job at that moment. An unknown job or path
 * leaves as a thrown 404 APIError and a refused cancel as a 409, so the caller has to turn
 * exceptions into answers. Nothing is kept between requests.
 */
#include "localapi/LocalAPIJobRoutes.hpp"

#include <algorithm>

#include "core/common/JsonWrite.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "localapi/APIError.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "recording/RecordingAdapter.hpp"

namespace corvane::localapi {

namespace {

APIError jobRouteNotFound() {
    return APIError(404, "not_found", "Job route not found.");
}

APIError jobNotFound() {
    return APIError(404, "not_found", "Job not found.");
}

// One code for each refused cancel; only the message tells the reasons apart.
APIError notCancellable(const char* message) {
    return APIError(409, "job_not_cancellable", message);
}

}  // namespace

LocalAPIJobRoutes::LocalAPIJobRoutes(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                     std::shared_ptr<RecordingAdapter> recordingAdapter,
                                     std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator)
    : jobRepository_(std::move(jobRepository)),
      recordingAdapter_(std::move(recordingAdapter)),
      pipelineOrchestrator_(std::move(pipelineOrchestrator)) {}

HTTPResponse LocalAPIJobRoutes::handleJobs(const HTTPRequest& request) {
    // Strictly newer first, so jobs with equal times count as in order; the stable sort below then
    // keeps their repository order, and successive pages agree on it.
    const auto byUpdate = [](const Job& a, const Job& b) { return a.updatedAt > b.updatedAt; };
    // The repository keeps its list newest first already; only another order is sorted (a
    // copy), and a page is taken from the shared list without copying every job.
    std::shared_ptr<const std::vector<Job>> jobs = jobRepository_->snapshot();
    if (!std::is_sorted(jobs->begin(), jobs->end(), byUpdate)) {
        auto sorted = *jobs;
        std::stable_sort(sorted.begin(), sorted.end(), byUpdate);
        jobs = std::make_shared<const std::vector<Job>>(std::move(sorted));
    }
    const auto pagination = LocalAPIHandlers::pagination(request.query);
    // A page of jobs is the API's most frequent long answer: written directly, unless a text
    // needs the JSON library's replacement of malformed UTF-8.
    const auto total = static_cast<std::int64_t>(jobs->size());
    std::string body = "{\"items\":[";
    bool direct = true;
    std::int64_t next = pagination.offset;
    // Stops at the end of the list, at the page limit or at the first job that cannot be written
    // directly. With 5 jobs, offset 3 and limit 2 it ends with next = 5 and a null cursor; with
    // offset 0 it ends with next = 2, the cursor of the following page. An offset past the end
    // gives an empty page.
    for (; next < total && next - pagination.offset < pagination.limit && direct; ++next) {
        if (next > pagination.offset) body += ',';
        direct = LocalAPIHandlers::appendJobPayload(body, (*jobs)[static_cast<std::size_t>(next)]);
    }
    if (direct) {
        body += "],\"nextCursor\":";
        if (next < total)
            appendJSONString(body, LocalAPIHandlers::encodeCursor(next));
        else
            body += "null";
        body += '}';
        return LocalAPIHandlers::response(200, std::move(body), "application/json", request);
    }
    // The half-written body is dropped and the whole page built again, from the same snapshot, so
    // both ways describe the same jobs.
    return LocalAPIHandlers::jsonResponse(
        LocalAPIHandlers::page(jobs->size(), pagination,
                               [&](std::size_t i) { return LocalAPIHandlers::jobPayload((*jobs)[i]); }),
        request);
}

// The first path component is not checked here: "/jobs/42/cancel" gives three pieces, and the id
// is the second.
HTTPResponse LocalAPIJobRoutes::handleJobRoute(const HTTPRequest& request) {
    const auto pieces = request.pathComponents();
    if (request.method == "POST" && pieces.size() == 3 && pieces[2] == "cancel")
        return handleJobCancel(pieces[1], request);
    if (request.method == "GET" && pieces.size() == 2) {
        const auto job = jobRepository_->get(pieces[1]);
        if (!job) throw jobNotFound();
        return LocalAPIHandlers::jsonResponse(LocalAPIHandlers::jobPayload(*job), request);
    }
    throw jobRouteNotFound();
}

HTTPResponse LocalAPIJobRoutes::handleJobCancel(const std::string& jobID, const HTTPRequest& request) {
    const auto job = jobRepository_->get(jobID);
    if (!job) throw jobNotFound();
    if (job->isTerminal()) throw notCancellable("Job is already terminal.");
    if (job->stage == JobStage::packaging || job->stage == JobStage::completed ||
        job->stage == JobStatus::partialSuccess)
        throw notCancellable("Job can no longer be cancelled.");
    // The recorder is asked only when its current session belongs to this job; otherwise the
    // pipeline has to know it.
    const auto session = recordingAdapter_->currentSession();
    std::optional<Job> cancelled;
    if (session && session->jobId == jobID)
        cancelled = recordingAdapter_->cancel(jobID);
    else
        cancelled = pipelineOrchestrator_->cancel(jobID);
    // The job may have moved on since it was read above, so an empty result from the owner is the
    // final word and becomes a 409 too.
    if (!cancelled) throw notCancellable("Job is not cancellable at this stage.");
    return LocalAPIHandlers::jsonResponse({{"id", cancelled->id}, {"status", cancelled->status}}, request);
}

}  // namespace corvane::localapi
