/*
 * The stream member exists before the constructor body runs, so it can be finished there.
 */
#include "automation/LocalHTTPAPISource.hpp"

namespace corvane {

LocalHTTPAPISource::LocalHTTPAPISource() {
    events_->finish();
}

}  // namespace corvane
