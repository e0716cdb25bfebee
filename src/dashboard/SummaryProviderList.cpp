/*
 * Edits the ordered provider entries inside a caller's working copy and keeps, beside them, which
 * entry is selected and which checks are running. The entries arrive with each call; only the
 * selection and the check state live here, both tied to entry ids rather than positions, so
 * reordering the list does not disturb them. An id can therefore outlast its entry, and lookups
 * fall back to the first entry when it does. Each check is a beginCheck followed by an endCheck
 * for the same id.
 */
#include "dashboard/SummaryProviderList.hpp"

#include <algorithm>
#include <cstdint>

#include "core/localization/Localized.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryProviderModule.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

namespace {

// Turns the registry's throw for a kind without a module into null, so canAdd and add can branch
// on it. Other exceptions pass through. The pointer refers to the registry's own module.
const SummaryProviderModule* moduleOrNone(const SummaryProviderRegistry& registry, SummaryProvider provider) {
    try {
        return &registry.module(provider);
    } catch (const SummarizationError&) {
        return nullptr;
    }
}

std::optional<std::string> firstID(const SettingsWorkingCopy& copy) {
    const auto& entries = copy.summaryProviderEntries;
    return entries.empty() ? std::nullopt : std::optional<std::string>(entries.front().id);
}

}  // namespace

void SummaryProviderList::selectFirst(const SettingsWorkingCopy& copy) {
    state_.selectedID = firstID(copy);
}

void SummaryProviderList::keepSelection(const SettingsWorkingCopy& copy) {
    const auto& entries = copy.summaryProviderEntries;
    // The optional is tested before it is dereferenced; no selection at all counts as not listed.
    const bool listed =
        state_.selectedID &&
        std::ranges::find(entries, *state_.selectedID, &SummaryProviderConfiguration::id) != entries.end();
    if (!listed) selectFirst(copy);
}

std::optional<SummaryProviderConfiguration> SummaryProviderList::selected(
    const SettingsWorkingCopy& copy) const {
    const auto& entries = copy.summaryProviderEntries;
    if (entries.empty()) return std::nullopt;
    // An id whose entry is gone falls through to the first entry. The state is left as it was, and
    // the caller gets a copy, so changing it does not edit the list.
    if (state_.selectedID) {
        const auto found = std::ranges::find(entries, *state_.selectedID, &SummaryProviderConfiguration::id);
        if (found != entries.end()) return *found;
    }
    return entries.front();
}

SummaryProvider SummaryProviderList::primary(const SettingsWorkingCopy& copy) {
    const auto& entries = copy.summaryProviderEntries;
    // List order decides: with A off, B on and C on, B's kind is returned; with all three off,
    // A's.
    const auto enabled = std::ranges::find(entries, true, &SummaryProviderConfiguration::enabled);
    if (enabled != entries.end()) return enabled->provider;
    return entries.empty() ? SummaryProvider::openAICompatible : entries.front().provider;
}

bool SummaryProviderList::canAdd(const SettingsWorkingCopy& copy, SummaryProvider provider) const {
    const SummaryProviderModule* module = moduleOrNone(registry_, provider);
    if (!module || module->allowsMultipleConfigurations()) return true;
    return std::ranges::find(copy.summaryProviderEntries, provider,
                             &SummaryProviderConfiguration::provider) == copy.summaryProviderEntries.end();
}

void SummaryProviderList::add(SettingsWorkingCopy& copy, SummaryProvider provider) {
    auto& entries = copy.summaryProviderEntries;
    const SummaryProviderModule* module = moduleOrNone(registry_, provider);
    // The same rule as canAdd, applied again, so a call made without asking first still cannot
    // list a second entry of a single-entry kind.
    if (module && !module->allowsMultipleConfigurations()) {
        const auto existing = std::ranges::find(entries, provider, &SummaryProviderConfiguration::provider);
        if (existing != entries.end()) {
            state_.selectedID = existing->id;
            return;
        }
    }
    SummaryProviderConfiguration entry;
    if (module) {
        entry = module->defaultConfiguration();
    } else {
        entry.provider = provider;
    }
    // The id is taken before the entry is moved into the list, since the move may leave it empty.
    state_.selectedID = entry.id;
    entries.push_back(std::move(entry));
}

bool SummaryProviderList::remove(SettingsWorkingCopy& copy, std::string id) {
    // `id` is a copy: the caller may have named it from the entry that goes.
    auto& entries = copy.summaryProviderEntries;
    if (entries.size() < 2) return false;
    std::erase_if(entries, [&](const SummaryProviderConfiguration& entry) { return entry.id == id; });
    copy.summaryProviderAPIKeys.erase(id);
    // Must follow the erase, or the removed entry could be selected again: removing a selected `a`
    // from a, b, c selects b.
    if (state_.selectedID == id) selectFirst(copy);
    return true;
}

bool SummaryProviderList::move(SettingsWorkingCopy& copy, const std::string& id, int direction) {
    auto& entries = copy.summaryProviderEntries;
    const auto found = std::ranges::find(entries, id, &SummaryProviderConfiguration::id);
    if (found == entries.end()) return false;
    // Signed, so that index 0 with direction -1 gives -1 and is refused, where an unsigned index
    // would wrap round.
    const auto index = static_cast<std::int64_t>(found - entries.begin());
    const std::int64_t target = index + direction;
    if (target < 0 || target >= static_cast<std::int64_t>(entries.size())) return false;
    std::swap(entries[static_cast<std::size_t>(index)], entries[static_cast<std::size_t>(target)]);
    return true;
}

std::vector<SummaryProviderConfiguration> SummaryProviderList::normalized(
    const SettingsWorkingCopy& copy) const {
    std::vector<SummaryProviderConfiguration> entries;
    entries.reserve(copy.summaryProviderEntries.size());
    for (const auto& entry : copy.summaryProviderEntries) entries.push_back(registry_.normalize(entry));
    return entries;
}

bool SummaryProviderList::beginCheck(const std::string& id) {
    if (state_.checkingIDs.contains(id)) return false;
    state_.checkingIDs.insert(id);
    state_.results[id] = {SummaryProviderDiagnosticResult::Status::warning,
                          localized("Checking provider\u2026")};
    return true;
}

void SummaryProviderList::endCheck(const std::string& id,
                                   const std::optional<SummaryProviderDiagnosticResult>& result) {
    // Cleared with or without an answer; until this runs, beginCheck refuses the id.
    state_.checkingIDs.erase(id);
    // A check dropped by closing the window leaves no answer behind.
    if (result) {
        state_.results[id] = *result;
    } else {
        state_.results.erase(id);
    }
}

}  // namespace corvane
