#include "calendar/CalDAVErrorText.hpp"

#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/networking/TransferErrorText.hpp"

namespace corvane {

std::string localizedCalDAVErrorDescription(const std::exception_ptr& error) {
    if (auto transfer = localizedTransferErrorDescription(error)) return std::move(*transfer);
    try {
        std::rethrow_exception(error);
    } catch (const SuppressedCalendarFetchError& repeat) {
        // A repeat reads as the failure it repeats.
        if (repeat.failure()) return localizedCalDAVErrorDescription(repeat.failure());
    } catch (...) {
    }
    return errorDescription(error);
}

}  // namespace corvane
