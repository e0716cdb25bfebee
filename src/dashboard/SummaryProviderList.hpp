#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/settings/SummaryProviderConfiguration.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"
#include "dashboard/SummaryProviderListState.hpp"

namespace corvane {

class SummaryProviderRegistry;

// The summary provider entries of a working copy as the settings pages edit them: adding (one
// entry per kind where the module says so), removing, moving and selecting, and the state of the
// provider checks. An entry is named by its id.
class SummaryProviderList {
  public:
    explicit SummaryProviderList(const SummaryProviderRegistry& registry) : registry_(registry) {}

    const SummaryProviderListState& state() const { return state_; }

    // After a load: the first entry.
    void selectFirst(const SettingsWorkingCopy& copy);
    // After a rebase: the selection while it is still listed, else the first entry.
    void keepSelection(const SettingsWorkingCopy& copy);
    void select(const std::string& id) { state_.selectedID = id; }
    // The selected entry, else the first; none for an empty list.
    std::optional<SummaryProviderConfiguration> selected(const SettingsWorkingCopy& copy) const;
    // The first enabled entry's kind, else the first entry's, else OpenAI-compatible.
    static SummaryProvider primary(const SettingsWorkingCopy& copy);

    // A kind that allows several entries, one not yet listed, or one no module serves.
    bool canAdd(const SettingsWorkingCopy& copy, SummaryProvider provider) const;
    // Adds the module's default entry and selects it; selects the existing one of a kind that
    // allows only one.
    void add(SettingsWorkingCopy& copy, SummaryProvider provider);
    // The last entry stays. Its typed key goes with it; the selection moves to the first.
    // Whether anything changed.
    bool remove(SettingsWorkingCopy& copy, std::string id);
    // -1 up, +1 down; a move past either end does nothing. Whether anything changed.
    bool move(SettingsWorkingCopy& copy, const std::string& id, int direction);
    // Every entry passed through its module's normalization, in list order.
    std::vector<SummaryProviderConfiguration> normalized(const SettingsWorkingCopy& copy) const;

    // A check starts with its placeholder answer; false while one runs for the entry.
    bool beginCheck(const std::string& id);
    // The answer, or none when the check was dropped.
    void endCheck(const std::string& id, const std::optional<SummaryProviderDiagnosticResult>& result);

  private:
    const SummaryProviderRegistry& registry_;
    SummaryProviderListState state_;
};

}  // namespace corvane
