/*
 * Builds an in-memory list of completed jobs, oldest first, whose content follows from each job's
 * index, so a caller can save and load a realistic history of any size.
 */
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "core/storage/Job.hpp"

namespace corvane::bench {

// `count` finished jobs an hour apart, the last an hour ago: the history of a busy user.
inline std::vector<Job> finishedJobs(int count) {
    // Whole seconds, so no time carries a fraction. With a count of 3 the jobs are created three,
    // two and one hours before now.
    const auto start = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) -
                       std::chrono::hours(count);
    std::vector<Job> jobs;
    jobs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Job job;
        job.id = "job-" + std::to_string(i);
        job.meetingId = "meeting-" + std::to_string(i);
        job.status = "completed";
        job.stage = "summarized";
        // The remainder is 0 for jobs 0, 3 and 6, so those come from the calendar.
        job.source = i % 3 ? "manual" : "calendar";
        job.createdAt = start + std::chrono::hours(i);
        job.updatedAt = job.createdAt + std::chrono::minutes(70);
        job.completedAt = job.updatedAt;
        job.progressPercent = 100;
        if (i % 10 == 0) job.warnings = {"system_audio_degraded: system audio could not be written"};
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace corvane::bench
