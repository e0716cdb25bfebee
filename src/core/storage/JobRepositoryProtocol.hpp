#pragma once
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/storage/Job.hpp"

namespace corvane {

// How services read and change the jobs; none of the operations fails.
class JobRepositoryProtocol {
  public:
    virtual ~JobRepositoryProtocol() = default;
    // The jobs, newest first, at most the history limit.
    virtual std::vector<Job> load() = 0;
    // The same list, shared and never changed afterwards: readers that only look (a page of
    // the list, one job) need not copy every job.
    virtual std::shared_ptr<const std::vector<Job>> snapshot() {
        return std::make_shared<const std::vector<Job>>(load());
    }
    // Replaces the whole list (any order).
    virtual void save(const std::vector<Job>& jobs) = 0;
    // Puts the job in place of the one with its id, or adds it.
    virtual void upsert(const Job& job) = 0;
    virtual std::optional<Job> get(std::string_view id) = 0;
    // Takes the job with this id out of the list in one read and write, so that a change
    // made meanwhile by someone else is neither lost nor brought back; no job, no write.
    virtual void remove(std::string_view id) = 0;
};

}  // namespace corvane
