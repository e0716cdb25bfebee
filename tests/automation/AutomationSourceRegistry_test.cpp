/*
 * Checks how the source registry keeps an ordered list of modules, finds them by id and passes
 * configurations through them. Small fake modules supply identities, and two helpers reduce a
 * registry to its id order and a failed lookup to its message, so that results compare as plain
 * values. Apart from the default registry, each one is built from an explicit list, and replacing
 * a module is expected to yield a separate registry.
 */
#include "automation/AutomationSourceRegistry.hpp"

#include <gtest/gtest.h>

#include "automation/AutomationSourceError.hpp"
#include "automation/CalDAVModule.hpp"
#include "calendar/CalDAVCalendarService.hpp"

namespace corvane {
namespace {

// A module that only has an identity; it is never asked for a source here.
class NamedModule final : public AutomationSourceModule {
  public:
    explicit NamedModule(AutomationSourceID id) : id_(id) {}
    AutomationSourceID id() const override { return id_; }
    std::string title() const override { return "named"; }
    std::string systemImage() const override { return ""; }
    AutomationSourceConfiguration defaultConfiguration() const override {
        AutomationSourceConfiguration entry;
        // Carries the module's own id, so a test can tell which module supplied the entry.
        entry.source = id_;
        return entry;
    }
    AutomationSourceConfiguration normalize(const AutomationSourceConfiguration& entry) const override {
        auto cleaned = entry;
        // Leaves a mark in the payload: an entry that the registry returns without asking a module
        // lacks this key.
        cleaned.payload["normalized"] = ConfigurationPayloadValue(true);
        return cleaned;
    }
    std::shared_ptr<AutomationSource> makeSource(const AutomationRuntimeContext&) const override {
        return nullptr;
    }
    std::shared_ptr<AutomationDiagnostics> makeDiagnostics(
        const AutomationDiagnosticsContext&) const override {
        return nullptr;
    }

  private:
    AutomationSourceID id_;
};

std::vector<AutomationSourceID> idsOf(const AutomationSourceRegistry& registry) {
    std::vector<AutomationSourceID> ids;
    for (const auto& module : registry.modules()) ids.push_back(module->id());
    return ids;
}

// Catches only AutomationSourceError, so another exception type escapes and fails the test. A
// lookup that succeeds gives "no error", which cannot pass for an expected message.
std::string lookupError(const std::function<void()>& lookup) {
    try {
        lookup();
    } catch (const AutomationSourceError& error) {
        return error.what();
    }
    return "no error";
}

TEST(AutomationSourceRegistry, TheDefaultListsTheSystemsSourcesInOrder) {
    const auto& registry = AutomationSourceRegistry::defaultRegistry();
    // Compares addresses: repeated calls must return the same object, not equal copies.
    EXPECT_EQ(&registry, &AutomationSourceRegistry::defaultRegistry());
    EXPECT_EQ(idsOf(registry),
              (std::vector<AutomationSourceID>{AutomationSourceID::calDAV, AutomationSourceID::localHTTPAPI,
                                               AutomationSourceID::windowObserver}));
    // Ties the registry to the full id list: an id added there without a default module would make
    // this lookup throw.
    for (const auto id : allAutomationSourceIDs) EXPECT_EQ(registry.module(id)->id(), id);
    EXPECT_EQ(registry.module(AutomationSourceID::calDAV)->title(), "CalDAV");
}

TEST(AutomationSourceRegistry, AMissingSourceFailsItsLookupButNotNormalization) {
    // windowObserver has no module here, so it serves as the missing source in the checks below.
    const AutomationSourceRegistry registry(
        {std::make_shared<NamedModule>(AutomationSourceID::calDAV),
         std::make_shared<NamedModule>(AutomationSourceID::localHTTPAPI)});
    EXPECT_EQ(lookupError([&] { registry.module(AutomationSourceID::windowObserver); }),
              "Missing automation source window_observer.");
    // A default configuration comes from the module, so without one the same error is expected
    // rather than a blank entry.
    EXPECT_EQ(lookupError([&] { registry.defaultConfiguration(AutomationSourceID::windowObserver); }),
              "Missing automation source window_observer.");
    AutomationSourceConfiguration observer;
    observer.source = AutomationSourceID::windowObserver;
    // With no module to clean it, the entry must come back equal to the input, so settings for an
    // unregistered source survive normalization.
    EXPECT_EQ(registry.normalize(observer), observer);
    // A registered source goes through its module.
    AutomationSourceConfiguration calDAV;
    // The entry's source is left at its default value, so this check also depends on that default
    // naming one of the two registered modules.
    EXPECT_TRUE(registry.normalize(calDAV).payload.contains("normalized"));
    EXPECT_EQ(registry.defaultConfiguration(AutomationSourceID::localHTTPAPI).source,
              AutomationSourceID::localHTTPAPI);

    // An empty list is accepted by the constructor; only lookups fail, and each message must name
    // the id that was asked for.
    const AutomationSourceRegistry empty({});
    EXPECT_TRUE(empty.modules().empty());
    for (const auto id : allAutomationSourceIDs)
        EXPECT_EQ(lookupError([&] { empty.module(id); }),
                  "Missing automation source " + std::string(toString(id)) + ".");
}

TEST(AutomationSourceRegistry, ReplacingKeepsTheOrderAndLeavesTheOriginalAlone) {
    // Kept in a variable because the checks below compare shared pointers, which tests for the
    // same object rather than for an equal id.
    const auto oldCalDAV = std::make_shared<NamedModule>(AutomationSourceID::calDAV);
    const AutomationSourceRegistry original(
        {oldCalDAV, std::make_shared<NamedModule>(AutomationSourceID::localHTTPAPI)});
    // A different class that reports the same id, calDAV; that id decides which entry it replaces.
    const auto newCalDAV = std::make_shared<CalDAVModule>(std::make_shared<CalDAVCalendarService>());

    const auto replaced = original.replacing(newCalDAV);
    EXPECT_EQ(idsOf(replaced), idsOf(original));
    // The list and the lookup by id must both give the new module; updating only one would leave
    // them in disagreement.
    EXPECT_EQ(replaced.modules()[0], newCalDAV);
    EXPECT_EQ(replaced.module(AutomationSourceID::calDAV), newCalDAV);
    EXPECT_EQ(original.module(AutomationSourceID::calDAV), oldCalDAV);

    // An id that is not in the list yet is appended: two modules become three, with windowObserver
    // last, while the original keeps its two.
    const auto extended =
        original.replacing(std::make_shared<NamedModule>(AutomationSourceID::windowObserver));
    EXPECT_EQ(idsOf(extended),
              (std::vector<AutomationSourceID>{AutomationSourceID::calDAV, AutomationSourceID::localHTTPAPI,
                                               AutomationSourceID::windowObserver}));
    EXPECT_EQ(original.modules().size(), 2U);
}

TEST(AutomationSourceRegistry, RefusesAListThatNamesASourceTwice) {
    // The two modules are separate objects with one id, so the duplicate has to be found by id,
    // not by pointer. Refusing it on construction keeps each lookup unambiguous.
    EXPECT_THROW(AutomationSourceRegistry({std::make_shared<NamedModule>(AutomationSourceID::calDAV),
                                           std::make_shared<NamedModule>(AutomationSourceID::calDAV)}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace corvane
