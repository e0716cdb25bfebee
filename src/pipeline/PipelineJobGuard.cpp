/*
 * Runs a job's writes under its mutex, testing for a stop only once the lock is held; the mutex is
 * not recursive, so writes must not nest.
 */
#include "pipeline/PipelineJobGuard.hpp"

#include "core/common/CancellationError.hpp"

namespace corvane {

PipelineJobGuard::PipelineJobGuard() : state_(std::make_shared<State>()) {}

void PipelineJobGuard::checkCancelled() const {
    if (isCancelled()) throw CancellationError();
}

void PipelineJobGuard::write(const std::function<void()>& write) const {
    const std::lock_guard lock(state_->mutex);
    checkCancelled();
    write();
}

}  // namespace corvane
