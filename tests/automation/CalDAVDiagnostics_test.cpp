/*
 * Checks the diagnosis of stored CalDAV settings against a table of cases, with no server
 * involved. Each row starts from the same complete settings and store, changes at most one thing,
 * and names the message and the number of secret reads it expects. The secret store counts its
 * loads, so a row also shows whether the diagnosis got as far as the password or ended on the
 * settings before it.
 */
#include "automation/CalDAVDiagnostics.hpp"

#include <gtest/gtest.h>

#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/AutomationSourceConfiguration.hpp"

namespace corvane {
namespace {

// Counts reads, and can fail them.
class ProbeStore final : public SecretStoreProtocol {
  public:
    void save(const std::string& key, const std::string& value) override { values[key] = value; }
    std::optional<std::string> load(const std::string& key) override {
        // Counted before the throw, so a failed read is still a read: the "unreadable store" row
        // expects 1.
        ++reads;
        if (broken) throw std::runtime_error("locked");
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void remove(const std::string& key) override { values.erase(key); }
    std::map<std::string, std::string> values;
    int reads = 0;
    bool broken = false;
};

TEST(CalDAVDiagnostics, ChecksTheStoredSettingsWithoutTheServer) {
    // Shared by every kind of gap, and by a store that throws: "locked" neither escapes the
    // diagnosis nor shows in its message.
    const std::string missing = "CalDAV URL, username, calendar ID, or password is missing.";
    struct Case {
        const char* name;
        std::function<void(CalDAVAutomationSettings&, ProbeStore&)> change;
        std::string message;
        int reads;
    };
    // Blank text counts as missing in the address (" \n ") and the calendar name ("\t"), but a
    // password of " " passes; only an empty or absent one fails.
    const std::vector<Case> cases = {
        {"complete", [](auto&, auto&) {}, "CalDAV source is configured.", 1},
        {"a password of one space is a password", [](auto&, auto& store) { store.values["ref"] = " "; },
         "CalDAV source is configured.", 1},
        {"disabled", [](auto& s, auto&) { s.enabled = false; }, "CalDAV calendar is disabled.", 0},
        {"address of spaces", [](auto& s, auto&) { s.config.url = " \n "; }, missing, 0},
        {"no user", [](auto& s, auto&) { s.config.username = ""; }, missing, 0},
        {"no calendar", [](auto& s, auto&) { s.name = "\t"; }, missing, 0},
        {"no reference", [](auto& s, auto&) { s.passwordKeychainRef.reset(); }, missing, 0},
        {"nothing stored", [](auto&, auto& store) { store.values.clear(); }, missing, 1},
        {"empty password", [](auto&, auto& store) { store.values["ref"] = ""; }, missing, 1},
        {"unreadable store", [](auto&, auto& store) { store.broken = true; }, missing, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row starts the count at 0 and keeps one row's change out of the
        // next.
        auto store = std::make_shared<ProbeStore>();
        store->values["ref"] = "secret";
        CalDAVAutomationSettings calDAV;
        calDAV.enabled = true;
        calDAV.name = "work";
        calDAV.config = CalDAVConfig{"https://dav.example", "alice", ""};
        calDAV.passwordKeychainRef = "ref";
        // Must run before the settings are written into the AppSettings below, which the diagnosis
        // is given.
        c.change(calDAV, *store);
        AppSettings settings = AppSettings::defaultSettings();
        setCalDAVSettings(settings.automation, calDAV);
        // The entry handed in is not what is checked.
        const auto result = CalDAVDiagnostics(store).diagnose(calDAVSourceConfiguration(), settings);
        EXPECT_EQ(result.message, c.message);
        // A disabled calendar is a failure too, not a third status.
        EXPECT_EQ(result.status, c.message == "CalDAV source is configured."
                                     ? AutomationDiagnosticResult::Status::success
                                     : AutomationDiagnosticResult::Status::failure);
        EXPECT_EQ(store->reads, c.reads);
    }
}

}  // namespace
}  // namespace corvane
