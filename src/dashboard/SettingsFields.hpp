#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"

namespace corvane {

class SecretStoreProtocol;
class SecretWriteJournal;
class SummaryProviderRegistry;

// The editable settings of the working copy, each declared once: its name and label, how it
// reads from and writes to `AppSettings`, its part of the change signature and whether it is a
// secret. Loading, saving, the signature and the moves of single values between copies all walk
// this one table, in its order.
class SettingsFields {
  public:
    // What reading a field needs besides the settings.
    struct LoadInputs {
        SecretStoreProtocol& keychain;
        const SummaryProviderRegistry& registry;
    };
    // What writing a field needs: secrets go through the journal, so a failed save puts them back.
    struct StoreInputs {
        SecretWriteJournal& journal;
        const SummaryProviderRegistry& registry;
    };
    // What a signature part needs: secrets appear only as digests keyed with `key`.
    struct SignatureInputs {
        const SummaryProviderRegistry& registry;
        std::string_view key;
    };

    static constexpr std::size_t count = 31;

    // The working copy's member name ("calendarAutopilotEnabled").
    static const char* name(std::size_t field);
    // The English name the settings panes give the value (a string table id).
    static const char* label(std::size_t field);
    static bool isSecret(std::size_t field);
    static void copy(std::size_t field, SettingsWorkingCopy& to, const SettingsWorkingCopy& from);
    static bool equals(std::size_t field, const SettingsWorkingCopy& a, const SettingsWorkingCopy& b);
    // The position of the field of `Member` in the table (and in the signature's parts).
    template <auto Member>
    static std::size_t index() {
        return indexOfTag(&tag<Member>);
    }

    // The working copy of `settings`, with the secrets their references name (a stored CalDAV
    // password as the mask).
    static SettingsWorkingCopy load(const AppSettings& settings, const LoadInputs& inputs);
    // Writes every field of `copy` onto `settings`; secrets through the journal. Throws the
    // keychain's error.
    static void store(AppSettings& settings, const SettingsWorkingCopy& copy, const StoreInputs& inputs);
    // The signature's parts, one per field in table order.
    static std::vector<std::string> signatureParts(const SettingsWorkingCopy& copy,
                                                   const SignatureInputs& inputs);
    // The parts joined into the one text that tells whether anything changed.
    static std::string joined(const std::vector<std::string>& parts);
    // Keyed, so that the fingerprint of a short password cannot be looked up in a table.
    static std::string secretDigest(std::string_view secret, std::string_view key);

    // The stored provider list, or one default OpenAI-compatible entry for an empty one, every
    // entry normalized, in list order.
    static std::vector<SummaryProviderConfiguration> normalizedLoadedSummaryProviderConfigurations(
        const AppSettings& settings, const SummaryProviderRegistry& registry);
    // The entries with the typed keys of OpenAI-compatible ones written through `journal` and
    // their references set; a blank key keeps the stored reference. Throws the keychain's error.
    static std::vector<SummaryProviderConfiguration> persistedSummaryProviderConfigurations(
        std::vector<SummaryProviderConfiguration> normalized,
        const std::map<std::string, std::string>& typedKeys, SecretWriteJournal& journal);
    // The defaults with the window observer settings of `settings`, normalized: the part of the
    // automation settings the working copy edits.
    static AppSettings automationSettingsSnapshot(const AppSettings& settings);

    template <auto Member>
    static constexpr char tag = 0;

  private:
    static std::size_t indexOfTag(const void* tag);
};

}  // namespace corvane
