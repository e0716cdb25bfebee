#pragma once
// The summary provider kinds the system knows, in a fixed order. Immutable; shared freely.
#include <map>
#include <memory>
#include <vector>

#include "summary/SummaryProviderModule.hpp"

namespace corvane {

class SummaryProviderRegistry {
  public:
    using ModulePointer = std::shared_ptr<const SummaryProviderModule>;

    // Ids must be unique: the registry is only built from fixed lists.
    explicit SummaryProviderRegistry(std::vector<ModulePointer> modules);

    // The shared registry of the application, built once on first use.
    static const SummaryProviderRegistry& defaultRegistry();

    const std::vector<ModulePointer>& modules() const { return modules_; }
    // Throws SummarizationError::missingConfiguration("summary provider <kind>") when absent.
    const SummaryProviderModule& module(SummaryProvider provider) const;
    SummaryProviderConfiguration defaultConfiguration(SummaryProvider provider) const;
    // The module's normalization; unchanged when no module serves the entry's kind.
    SummaryProviderConfiguration normalize(const SummaryProviderConfiguration& configuration) const;

  private:
    std::vector<ModulePointer> modules_;
    std::map<SummaryProvider, ModulePointer> modulesByID_;
};

}  // namespace corvane
