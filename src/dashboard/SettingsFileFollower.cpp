#include "dashboard/SettingsFileFollower.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "core/common/Error.hpp"
#include "core/settings/SettingsFileReadTexts.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/SettingsFields.hpp"

namespace corvane {

std::string settingsReadReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SettingsReadError& failure) {
        if (failure.code()) return unreadableFileMessage(failure.code());
    } catch (...) {
    }
    return errorDescription(error);
}

SettingsFileFollower::SettingsFileFollower(std::shared_ptr<const DashboardDependencies> dependencies)
    : dependencies_(std::move(dependencies)), lane_(std::make_unique<QThreadPool>()) {
    lane_->setMaxThreadCount(1);
}

SettingsFileFollower::~SettingsFileFollower() = default;

SettingsFileFollower::Read SettingsFileFollower::unchanged() const {
    return Read{{}, version_, writesStarted_, problem_};
}

QFuture<SettingsFileFollower::Read> SettingsFileFollower::read(bool loaded) const {
    return dashboard::run(
        dashboard::workers(),
        [dependencies = dependencies_, loaded, known = version_, writes = writesStarted_]() -> Read {
            const auto& store = dependencies->appSettingsStore;
            const auto version = store->storedVersion();
            // Unchanged (or a store that cannot tell): nothing to read, no failure logged again.
            if (loaded && (!version || version == known)) return {{}, version, writes, store->readProblem()};
            try {
                StoredWorkingCopy stored = SettingsWriter::readStored(*dependencies);
                auto read = stored.version;
                return {{std::move(stored), nullptr}, std::move(read), writes, store->readProblem()};
            } catch (...) {
                return {{std::nullopt, std::current_exception()}, version, writes, store->readProblem()};
            }
        });
}

bool SettingsFileFollower::takeProblem(const Read& read) {
    if (read.problem == problem_) return false;
    problem_ = read.problem;
    return true;
}

bool SettingsFileFollower::takeReadError(const Read& read) {
    // Unreadable now: the file is read again once it changes.
    version_ = read.version;
    std::optional<std::string> readError = settingsReadReason(read.attempt.error);
    const bool differs = readError != readError_;
    readError_ = std::move(readError);
    return differs;
}

namespace {

// Whether a provider listed both before and after has another key: a key that comes or goes with
// its provider is a change of the provider list, not of a key.
bool keysChanged(const SettingsWorkingCopy& before, const SettingsWorkingCopy& after) {
    const auto keyOf = [](const SettingsWorkingCopy& copy, const std::string& id) {
        const auto found = copy.summaryProviderAPIKeys.find(id);
        return found == copy.summaryProviderAPIKeys.end() ? std::optional<std::string>() : found->second;
    };
    return std::ranges::any_of(before.summaryProviderEntries, [&](const auto& entry) {
        const bool kept = std::ranges::any_of(after.summaryProviderEntries,
                                              [&](const auto& other) { return other.id == entry.id; });
        return kept && keyOf(before, entry.id) != keyOf(after, entry.id);
    });
}

}  // namespace

SettingsFileFollower::Merge SettingsFileFollower::merge(SettingsWorkingCopy stored,
                                                        const std::vector<std::string>& storedParts,
                                                        const SettingsWorkingCopy& typed,
                                                        const std::vector<std::string>& typedParts,
                                                        const std::vector<std::string>& savedParts) {
    Merge merge{std::move(stored), storedParts};
    const std::size_t connectionFields[] = {SettingsFields::index<&SettingsWorkingCopy::caldavURL>(),
                                            SettingsFields::index<&SettingsWorkingCopy::caldavUsername>(),
                                            SettingsFields::index<&SettingsWorkingCopy::caldavPassword>(),
                                            SettingsFields::index<&SettingsWorkingCopy::calDAVCalendarID>()};
    const std::size_t apiKeys = SettingsFields::index<&SettingsWorkingCopy::summaryProviderAPIKeys>();
    for (std::size_t field = 0; field < SettingsFields::count; ++field) {
        const bool connection = std::ranges::find(connectionFields, field) != std::end(connectionFields);
        if (typedParts[field] == savedParts[field]) {
            if (storedParts[field] == savedParts[field]) continue;
            if (field != apiKeys || keysChanged(typed, merge.copy)) merge.changed.push_back(field);
            merge.connectionChanged = merge.connectionChanged || connection;
            continue;
        }
        // Still an edit of what the pane showed: a save asks when the file moved it too.
        SettingsFields::copy(field, merge.copy, typed);
        merge.baseline[field] = savedParts[field];
        merge.edited = true;
        merge.connectionEdited = merge.connectionEdited || connection;
    }
    return merge;
}

std::optional<std::string> SettingsFileFollower::problemMessage() const {
    if (!problem_) return std::nullopt;
    return settingsFileUnreadableText(*problem_);
}

}  // namespace corvane
