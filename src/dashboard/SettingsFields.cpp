/*
 * Moves the settings between their saved form and the working copy that the panes edit, and tells
 * whether and where two copies differ. Everything runs off one table, `kFields`, with a row per
 * working copy member that knows how to copy, compare, sign, load and store it; the public
 * functions pick a row or walk them all. Loading and storing go in table order, and the API key
 * row relies on the provider row having run before it. Secrets are written through the journal,
 * and the settings receive only the reference. Compile-time checks keep the table and the working
 * copy in step.
 */
#include "dashboard/SettingsFields.hpp"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/keychain/SecretWriteJournal.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {

namespace {

using C = SettingsWorkingCopy;
using LoadInputs = SettingsFields::LoadInputs;
using StoreInputs = SettingsFields::StoreInputs;
using SignatureInputs = SettingsFields::SignatureInputs;

// A control character that is not normally typed, so that neighbouring parts do not run together:
// "ab","c" and "a","bc" join to different signatures.
constexpr std::string_view kSignatureSeparator = "\x1f";
// Signs a password field that shows the mask. It cannot be taken for a digest, which is empty or
// 64 hexadecimal digits long.
constexpr std::string_view kStoredPassword = "stored-password";
// Matched as UTF-8 bytes, three for each bullet, so the prefix test needs both bullets whole.
constexpr std::string_view kTwoBullets = "\u2022\u2022";

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// The signature's plain forms: "true"/"false", integers in decimal, the threshold as the shortest
// decimal that reads back as the same double, texts as typed.
std::string plainText(bool value) {
    return value ? "true" : "false";
}
// The overloads take a member's exact type. A plain int member would be ambiguous between this
// one, bool and double, and would not compile.
std::string plainText(std::int64_t value) {
    return std::to_string(value);
}
std::string plainText(double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no look. 0.7 becomes "0.7" whatever the locale, and no terminating zero
    // is written, hence the explicit end.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
std::string plainText(const std::string& value) {
    return value;
}

// The groups of the settings, each read and written as a whole.
struct Application {
    static ApplicationSettings get(const AppSettings& s) { return s.application; }
    static void set(AppSettings& s, const ApplicationSettings& group) { s.application = group; }
};
struct Summary {
    static SummarySettings get(const AppSettings& s) { return s.summary; }
    static void set(AppSettings& s, const SummarySettings& group) { s.summary = group; }
};
struct Recording {
    static RecordingSettings get(const AppSettings& s) { return s.recording; }
    static void set(AppSettings& s, const RecordingSettings& group) { s.recording = group; }
};
struct LocalAPI {
    static LocalHTTPAPISettings get(const AppSettings& s) { return localHTTPAPISettings(s.automation); }
    static void set(AppSettings& s, const LocalHTTPAPISettings& group) {
        setLocalHTTPAPISettings(s.automation, group);
    }
};
// The calendar ID row keeps its value in this group's `name` member. The URL and user name sit one
// level deeper, in `config`, and go through CalDAVConnection.
struct CalDAV {
    static CalDAVAutomationSettings get(const AppSettings& s) { return calDAVSettings(s.automation); }
    static void set(AppSettings& s, const CalDAVAutomationSettings& group) {
        setCalDAVSettings(s.automation, group);
    }
};
struct CalDAVConnection {
    static CalDAVConfig get(const AppSettings& s) { return calDAVSettings(s.automation).config; }
    static void set(AppSettings& s, const CalDAVConfig& config) {
        // The surrounding group is read again and only its `config` replaced, so that the enabled
        // flag, the calendar and the password reference already in the settings survive.
        auto calDAV = calDAVSettings(s.automation);
        calDAV.config = config;
        setCalDAVSettings(s.automation, calDAV);
    }
};
struct Autopilot {
    static AutopilotSettings get(const AppSettings& s) { return calendarAutopilotSettings(s.automation); }
    static void set(AppSettings& s, const AutopilotSettings& group) {
        setCalendarAutopilotSettings(s.automation, group);
    }
};
// Written whole and normalized, as the speech-to-text tool reads it.
struct SpeechToText {
    // Threshold, speakers mode and speakers count are three rows, each storing the group in turn.
    // Normalizing therefore also sees groups that mix new and old values; only after the last of
    // the three rows do all of them come from the working copy.
    static FluidAudioSTTConfig get(const AppSettings& s) { return fluidAudioSTTConfig(s.transcription); }
    static void set(AppSettings& s, const FluidAudioSTTConfig& group) {
        setFluidAudioSTTConfig(s.transcription, group.normalized());
    }
};

// One row of the table. The operations are plain function pointers, which lambdas without captures
// convert to, so that the whole table can be constexpr and checked while compiling. `equals` looks
// at the raw value but `signature` may trim or normalize it: for the user name, "user " and "user"
// are unequal, yet sign alike.
struct Field {
    const char* name;
    const char* label;
    bool secret;
    // The address of a variable that exists once per member. It serves as the member's identity,
    // both to look up a row and to find a member listed twice.
    const void* tag;
    void (*copy)(C& to, const C& from);
    bool (*equals)(const C& a, const C& b);
    std::string (*signature)(const C& copy, const SignatureInputs& inputs);
    void (*load)(C& copy, const AppSettings& settings, const LoadInputs& inputs);
    void (*store)(AppSettings& settings, const C& copy, const StoreInputs& inputs);
};

// How a value enters the signature.
enum class Form { plain, trimmed };

template <auto Member, Form form>
std::string signaturePart(const C& copy, const SignatureInputs&) {
    // Has to be `if constexpr`: the branch not chosen is then not compiled, and trimming a bool or
    // a number would not compile.
    if constexpr (form == Form::trimmed) {
        return trimmed(copy.*Member);
    } else {
        return plainText(copy.*Member);
    }
}

// A field whose value is one member of a settings group; `trimOnStore` writes it trimmed.
template <auto Member, typename Group, auto GroupMember, Form form = Form::plain, bool trimOnStore = false>
constexpr Field groupField(const char* name, const char* label) {
    // The member, the group and its member are template arguments, not captures, which is what
    // lets these lambdas become function pointers. Rows made here are never secret.
    return {name,
            label,
            false,
            &SettingsFields::tag<Member>,
            [](C& to, const C& from) { to.*Member = from.*Member; },
            [](const C& a, const C& b) { return a.*Member == b.*Member; },
            &signaturePart<Member, form>,
            [](C& copy, const AppSettings& settings, const LoadInputs&) {
                copy.*Member = Group::get(settings).*GroupMember;
            },
            [](AppSettings& settings, const C& copy, const StoreInputs&) {
                // Reads the group as the settings hold it now, changes one member and writes it
                // back. Rows that share a group thus keep each other's values, in whatever order
                // they run.
                auto group = Group::get(settings);
                if constexpr (trimOnStore) {
                    group.*GroupMember = trimmed(copy.*Member);
                } else {
                    group.*GroupMember = copy.*Member;
                }
                Group::set(settings, group);
            }};
}

// A field with its own signature, reading and writing.
template <auto Member>
constexpr Field customField(const char* name, const char* label, bool secret,
                            std::string (*signature)(const C&, const SignatureInputs&),
                            void (*load)(C&, const AppSettings&, const LoadInputs&),
                            void (*store)(AppSettings&, const C&, const StoreInputs&)) {
    // Only copying, comparing and the tag are common to such rows. Their load and store may depend
    // on rows further up, so check that before moving one.
    return {name,
            label,
            secret,
            &SettingsFields::tag<Member>,
            [](C& to, const C& from) { to.*Member = from.*Member; },
            [](const C& a, const C& b) { return a.*Member == b.*Member; },
            signature,
            load,
            store};
}

std::string digest(std::string_view secret, const SignatureInputs& inputs) {
    return SettingsFields::secretDigest(secret, inputs.key);
}

// Labels as the panes show them, so that a question names what the user sees.
constexpr std::array<Field, SettingsFields::count> kFields{
    groupField<&C::summaryEnabled, Summary, &SummarySettings::enabled>("summaryEnabled", "Automatic summary"),
    groupField<&C::summarySpeakerContext, Summary, &SummarySettings::speakerContext>("summarySpeakerContext",
                                                                                     "Speaker context"),
    customField<&C::summaryProviderEntries>(
        "summaryProviderEntries", "Providers", false,
        [](const C& copy, const SignatureInputs& inputs) {
            // Signs the entries in the normalized form that storing writes, so a difference that
            // normalizing removes does not count as a change. The array keeps the order, so moving
            // a provider up or down does count.
            nlohmann::json entries = nlohmann::json::array();
            for (const auto& entry : copy.summaryProviderEntries)
                entries.push_back(inputs.registry.normalize(entry));
            return entries.dump();
        },
        [](C& copy, const AppSettings& settings, const LoadInputs& inputs) {
            copy.summaryProviderEntries =
                SettingsFields::normalizedLoadedSummaryProviderConfigurations(settings, inputs.registry);
        },
        [](AppSettings& settings, const C& copy, const StoreInputs& inputs) {
            // The list is rebuilt from the working copy, so a provider removed there disappears
            // from the settings too.
            settings.summary.providers.clear();
            for (const auto& entry : copy.summaryProviderEntries)
                settings.summary.providers.push_back(inputs.registry.normalize(entry));
        }),
    // Written after the entries: the typed keys go under the references of the entries stored.
    customField<&C::summaryProviderAPIKeys>(
        "summaryProviderAPIKeys", "API key", true,
        [](const C& copy, const SignatureInputs& inputs) {
            // Holds digests by entry id, never the keys themselves. An id with an empty key still
            // appears, with an empty text, and so signs differently from an id that is missing.
            nlohmann::json keys = nlohmann::json::object();
            for (const auto& [id, key] : copy.summaryProviderAPIKeys) keys[id] = digest(key, inputs);
            return keys.dump();
        },
        [](C& copy, const AppSettings&, const LoadInputs& inputs) {
            // Goes through the entries the row above has just loaded into the copy, not those in
            // the settings: a default entry added while loading is included. An entry without a
            // reference, or whose item is not in the keychain, gets no key in the map.
            copy.summaryProviderAPIKeys.clear();
            for (const auto& entry : copy.summaryProviderEntries) {
                const auto reference = openAIAPIKeyKeychainRef(entry);
                if (!reference) continue;
                // Entries sharing an id: the last one's key wins, as the local API's settings do.
                if (auto key = inputs.keychain.load(*reference))
                    copy.summaryProviderAPIKeys.insert_or_assign(entry.id, std::move(*key));
            }
        },
        [](AppSettings& settings, const C& copy, const StoreInputs& inputs) {
            // The list is moved into a by-value parameter and the returned one assigned back. It
            // must already hold the entries of this copy, since the references are set on them.
            settings.summary.providers = SettingsFields::persistedSummaryProviderConfigurations(
                std::move(settings.summary.providers), copy.summaryProviderAPIKeys, inputs.journal);
        }),
    customField<&C::localApiKey>(
        "localApiKey", "Local API key", true,
        [](const C& copy, const SignatureInputs& inputs) {
            // Trimmed as in storing, so that spaces around the key do not count as a change.
            return digest(trimmed(copy.localApiKey), inputs);
        },
        [](C& copy, const AppSettings& settings, const LoadInputs& inputs) {
            // A missing reference and a reference without an item both load as an empty text.
            const auto reference = localHTTPAPISettings(settings.automation).apiKeyKeychainRef;
            copy.localApiKey = reference ? inputs.keychain.load(*reference).value_or("") : "";
        },
        [](AppSettings& settings, const C& copy, const StoreInputs& inputs) {
            const std::string key = trimmed(copy.localApiKey);
            // A blank field leaves both the stored key and its reference as they are.
            if (key.empty()) return;
            auto api = localHTTPAPISettings(settings.automation);
            // A reference already in use is kept, so the new key goes under the same name; a new
            // name is made only when there is none or it is empty.
            const std::string reference = api.apiKeyKeychainRef && !api.apiKeyKeychainRef->empty()
                                              ? *api.apiKeyKeychainRef
                                              : makeLowercaseUUID();
            // Written before the settings get the reference: if the write throws, they do not name
            // an item that was never stored.
            inputs.journal.write(reference, key);
            api.apiKeyKeychainRef = reference;
            setLocalHTTPAPISettings(settings.automation, api);
        }),
    groupField<&C::localHTTPAPIEnabled, LocalAPI, &LocalHTTPAPISettings::enabled>("localHTTPAPIEnabled",
                                                                                  "Local HTTP API"),
    groupField<&C::localHTTPAPIPort, LocalAPI, &LocalHTTPAPISettings::port>("localHTTPAPIPort", "Base URL"),
    // Only its window observer settings are edited and saved.
    customField<&C::automationSourceSettings>(
        "automationSourceSettings", "Window Observer", false,
        [](const C& copy, const SignatureInputs&) {
            // Signs only the window observer's part, since nothing else in this member is saved.
            // Normalizing matches what storing writes.
            const nlohmann::json observer =
                windowObserverSettings(copy.automationSourceSettings.automation).normalized();
            return observer.dump();
        },
        [](C& copy, const AppSettings& settings, const LoadInputs&) {
            copy.automationSourceSettings = SettingsFields::automationSettingsSnapshot(settings);
        },
        [](AppSettings& settings, const C& copy, const StoreInputs&) {
            // Sets the one part in the target settings, so other automation settings there are not
            // overwritten by the defaults that the snapshot carries.
            setWindowObserverSettings(
                settings.automation,
                windowObserverSettings(copy.automationSourceSettings.automation).normalized());
        }),
    groupField<&C::calDAVEnabled, CalDAV, &CalDAVAutomationSettings::enabled>("calDAVEnabled",
                                                                              "CalDAV calendar"),
    groupField<&C::calDAVCalendarID, CalDAV, &CalDAVAutomationSettings::name, Form::trimmed, true>(
        "calDAVCalendarID", "Calendar"),
    groupField<&C::caldavURL, CalDAVConnection, &CalDAVConfig::url, Form::trimmed, true>("caldavURL",
                                                                                         "CalDAV URL"),
    groupField<&C::caldavUsername, CalDAVConnection, &CalDAVConfig::username, Form::trimmed, true>(
        "caldavUsername", "Username"),
    // The stored password never reaches the working copy: the mask stands for it.
    customField<&C::caldavPassword>(
        "caldavPassword", "CalDAV password", true,
        [](const C& copy, const SignatureInputs& inputs) {
            // Three cases stay apart: the mask signs as a fixed text, an empty or blank field as
            // an empty text, and a typed password as its digest. Opening and closing the settings
            // without typing thus leaves the signature unchanged.
            return SettingsWorkingCopy::isMaskedPassword(copy.caldavPassword)
                       ? std::string(kStoredPassword)
                       : digest(trimmed(copy.caldavPassword), inputs);
        },
        [](C& copy, const AppSettings& settings, const LoadInputs& inputs) {
            const auto reference = calDAVSettings(settings.automation).passwordKeychainRef;
            // The password is read only to learn whether it is there, and then dropped. A
            // reference whose item is gone shows an empty field rather than the mask.
            const bool stored = reference && inputs.keychain.load(*reference);
            copy.caldavPassword = stored ? std::string(SettingsWorkingCopy::storedPasswordMask) : "";
        },
        [](AppSettings& settings, const C& copy, const StoreInputs& inputs) {
            // Only a password that begins with the mask's bullets keeps the stored one.
            if (copy.caldavPassword.empty() || std::string_view(copy.caldavPassword).starts_with(kTwoBullets))
                return;
            auto calDAV = calDAVSettings(settings.automation);
            // A password stored before keeps its reference, and the first one gets a new UUID.
            const std::string reference = calDAV.passwordKeychainRef.value_or(makeLowercaseUUID());
            inputs.journal.write(reference, copy.caldavPassword);
            calDAV.passwordKeychainRef = reference;
            setCalDAVSettings(settings.automation, calDAV);
        }),
    groupField<&C::calendarAutopilotEnabled, Autopilot, &AutopilotSettings::enabled>(
        "calendarAutopilotEnabled", "Enable autopilot for scheduled calls"),
    groupField<&C::calendarAutopilotFilter, Autopilot, &AutopilotSettings::filter>("calendarAutopilotFilter",
                                                                                   "Record events"),
    groupField<&C::calendarAutopilotStartLeadSec, Autopilot, &AutopilotSettings::startLeadSec>(
        "calendarAutopilotStartLeadSec", "Start before"),
    groupField<&C::calendarAutopilotStopGraceSec, Autopilot, &AutopilotSettings::stopGraceSec>(
        "calendarAutopilotStopGraceSec", "Stop after"),
    groupField<&C::calendarAutopilotPreEndNotificationSec, Autopilot,
               &AutopilotSettings::preEndNotificationSec>("calendarAutopilotPreEndNotificationSec",
                                                          "Calendar Autopilot Settings"),
    groupField<&C::calendarAutopilotMuteMicrophone, Autopilot, &AutopilotSettings::muteMicrophone>(
        "calendarAutopilotMuteMicrophone", "Do not record microphone audio on auto-start"),
    groupField<&C::calendarAutopilotParticipantCountMode, Autopilot,
               &AutopilotSettings::participantCountMode>("calendarAutopilotParticipantCountMode",
                                                         "Calendar Autopilot Settings"),
    groupField<&C::calendarAutopilotParticipantCount, Autopilot, &AutopilotSettings::participantCount>(
        "calendarAutopilotParticipantCount", "Calendar Autopilot Settings"),
    groupField<&C::calendarAutopilotPollIntervalSec, Autopilot, &AutopilotSettings::pollIntervalSec>(
        "calendarAutopilotPollIntervalSec", "Check every"),
    groupField<&C::languageSelection, Application, &ApplicationSettings::locale>("languageSelection",
                                                                                 "Language"),
    groupField<&C::launchAtLogin, Application, &ApplicationSettings::launchAtLogin>("launchAtLogin",
                                                                                    "Launch at login"),
    groupField<&C::hideDockIcon, Application, &ApplicationSettings::hideDockIcon>("hideDockIcon",
                                                                                  "Disable taskbar entry"),
    groupField<&C::showNotifications, Application, &ApplicationSettings::showNotifications>(
        "showNotifications", "Enable notifications"),
    groupField<&C::disableSummaryFooter, Application, &ApplicationSettings::disableSummaryFooter>(
        "disableSummaryFooter", "Disable Recorded with footer in summaries"),
    groupField<&C::fluidAudioSTTThreshold, SpeechToText, &FluidAudioSTTConfig::threshold>(
        "fluidAudioSTTThreshold", "Speaker Sensitivity"),
    groupField<&C::fluidAudioSTTSpeakersMode, SpeechToText, &FluidAudioSTTConfig::speakersMode>(
        "fluidAudioSTTSpeakersMode", "Speakers"),
    groupField<&C::fluidAudioSTTSpeakersCount, SpeechToText, &FluidAudioSTTConfig::speakersCount>(
        "fluidAudioSTTSpeakersCount", "Speakers"),
    groupField<&C::microphoneVoiceProcessingEnabled, Recording,
               &RecordingSettings::microphoneVoiceProcessingEnabled>("microphoneVoiceProcessingEnabled",
                                                                     "Microphone voice processing"),
};

// Stands for any member type in a brace initializer, so that the working copy's members can be
// counted.
struct AnyMember {
    // Being a template, it converts to whatever type the member at that position has, so one
    // placeholder fits them all.
    template <typename T>
    operator T() const;  // never called: only asked about in unevaluated operands
};

template <typename T, std::size_t... I>
constexpr bool initializableFrom(std::index_sequence<I...>) {
    // The indexes only set how many placeholders are written. The cast to void discards each
    // index, and the comma leaves the AnyMember as the initializer.
    return requires {
        T{(static_cast<void>(I), AnyMember{})...};
    };
}

// The number of members of the aggregate T: the most initializers it takes.
template <typename T, std::size_t N = 0>
constexpr std::size_t memberCount() {
    // Tries one initializer more until T refuses. For a struct of three members, 1, 2 and 3 are
    // accepted and 4 is not, which gives 3. A C array member would count once for each of its
    // elements, so the working copy must not have one.
    if constexpr (initializableFrom<T>(std::make_index_sequence<N + 1>())) {
        return memberCount<T, N + 1>();
    } else {
        return N;
    }
}

// Every row is filled and names its own member.
constexpr bool everyRowNamesAnotherMember() {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& row = kFields[i];
        // A table with too few rows would still compile, because std::array fills the rest with
        // null pointers. This is where such a row is caught.
        if (!row.name || !row.label || !row.tag || !row.copy || !row.equals || !row.signature || !row.load ||
            !row.store)
            return false;
        // Compares each row with those before it. Since the count of rows equals the count of
        // members, no repeated tag means that no member is left out.
        for (std::size_t j = 0; j < i; ++j)
            if (kFields[j].tag == row.tag) return false;
    }
    return true;
}

// A member added to the working copy without its row here would compile and never be loaded,
// saved or compared.
static_assert(memberCount<SettingsWorkingCopy>() == SettingsFields::count,
              "every member of SettingsWorkingCopy needs its row in kFields");
// g++ does not compare addresses in a constant expression under UBSan's null checks (which take
// any address for one that may be null), so the sanitized build leaves this to the others.
#if !defined(CORVANE_UNDEFINED_SANITIZER) || defined(__clang__)
static_assert(everyRowNamesAnotherMember(), "a row of kFields is empty or names a member twice");
#endif

}  // namespace

// Fields are numbered by their place in the table. Here and in the functions below that take a
// number, `at` throws std::out_of_range for `count` or more.
const char* SettingsFields::name(std::size_t field) {
    return kFields.at(field).name;
}

const char* SettingsFields::label(std::size_t field) {
    return kFields.at(field).label;
}

// True for the three rows that hold keys or passwords: the provider API keys, the local API key
// and the CalDAV password.
bool SettingsFields::isSecret(std::size_t field) {
    return kFields.at(field).secret;
}

void SettingsFields::copy(std::size_t field, SettingsWorkingCopy& to, const SettingsWorkingCopy& from) {
    kFields.at(field).copy(to, from);
}

// Compares the values as typed, so spaces that the signature ignores still make two copies
// unequal.
bool SettingsFields::equals(std::size_t field, const SettingsWorkingCopy& a, const SettingsWorkingCopy& b) {
    return kFields.at(field).equals(a, b);
}

// Turns a member's tag into its place in the table by a linear search. A tag that no row carries
// is a programming error and throws.
std::size_t SettingsFields::indexOfTag(const void* tag) {
    for (std::size_t field = 0; field < count; ++field)
        if (kFields[field].tag == tag) return field;
    throw std::logic_error("not a field of the settings table");
}

// Starts from a default working copy and fills it row by row. The order matters, as a later row
// may read what an earlier one put into `copy`.
SettingsWorkingCopy SettingsFields::load(const AppSettings& settings, const LoadInputs& inputs) {
    SettingsWorkingCopy copy;
    for (const Field& field : kFields) field.load(copy, settings, inputs);
    return copy;
}

// Writes over the settings passed in, which should be the saved ones: the references found there
// are used again, and what no row covers is kept. If a row throws, the rows before it have already
// changed `settings`.
void SettingsFields::store(AppSettings& settings, const SettingsWorkingCopy& copy,
                           const StoreInputs& inputs) {
    for (const Field& field : kFields) field.store(settings, copy, inputs);
}

// Part i belongs to field i, so comparing two lists place by place shows which fields changed.
std::vector<std::string> SettingsFields::signatureParts(const SettingsWorkingCopy& copy,
                                                        const SignatureInputs& inputs) {
    std::vector<std::string> parts;
    parts.reserve(count);
    for (const Field& field : kFields) parts.push_back(field.signature(copy, inputs));
    return parts;
}

std::string SettingsFields::joined(const std::vector<std::string>& parts) {
    std::string signature;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Put between parts only. An empty part still shows, as two separators in a row, so later
        // parts keep their place.
        if (i > 0) signature += kSignatureSeparator;
        signature += parts[i];
    }
    return signature;
}

// An HMAC-SHA256 in hexadecimal, which lets secrets be compared without keeping them in the
// signature. The same secret under another key gives another digest, so only signatures made with
// the same key can be compared.
std::string SettingsFields::secretDigest(std::string_view secret, std::string_view key) {
    // An empty secret gives an empty text under every key, so "nothing typed" can be told from a
    // typed secret.
    if (secret.empty()) return {};
    return QMessageAuthenticationCode::hash(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())),
                                            QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::vector<SummaryProviderConfiguration> SettingsFields::normalizedLoadedSummaryProviderConfigurations(
    const AppSettings& settings, const SummaryProviderRegistry& registry) {
    auto entries = settings.summary.providers;
    if (entries.empty()) {
        // The registry may throw when asked for a default. Loading must still give an entry to
        // edit, so a plain one takes its place.
        try {
            entries.push_back(registry.defaultConfiguration(SummaryProvider::openAICompatible));
        } catch (...) {
            // A new id, the OpenAI-compatible kind, enabled, an empty payload.
            entries.push_back(SummaryProviderConfiguration{});
        }
    }
    // Also covers the entry just added, so that what is loaded has the same form as what is stored
    // and signed.
    for (auto& entry : entries) entry = registry.normalize(entry);
    return entries;
}

// Puts each typed key into the keychain and its reference into the matching entry. Entries are
// matched by id, so two with the same id both receive that key. The list is returned in the same
// order and length.
std::vector<SummaryProviderConfiguration> SettingsFields::persistedSummaryProviderConfigurations(
    std::vector<SummaryProviderConfiguration> normalized, const std::map<std::string, std::string>& typedKeys,
    SecretWriteJournal& journal) {
    for (auto& entry : normalized) {
        // Only this kind of provider takes a key here; the others pass through unchanged, even
        // when a key was typed under their id.
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const auto typed = typedKeys.find(entry.id);
        if (typed == typedKeys.end()) continue;
        const std::string key = trimmed(typed->second);
        // A blank key keeps the stored reference and item.
        if (key.empty()) continue;
        // An entry's own reference goes first. Otherwise the name is built from the id, so the
        // same entry gets the same name each time: id "a1" gives "summary-provider-a1-api-key".
        const auto own = openAIAPIKeyKeychainRef(entry);
        const std::string reference =
            own && !own->empty() ? *own : "summary-provider-" + entry.id + "-api-key";
        // The key is written first, so that a write that throws leaves this entry's reference as
        // it was.
        journal.write(reference, key);
        setOpenAIAPIKeyKeychainRef(entry, reference);
    }
    return normalized;
}

// Default settings with only the window observer's part taken over. Working copies compare this
// member as a whole, so a change elsewhere in the saved settings must not reach it, or it would
// look like an edit of the window observer.
AppSettings SettingsFields::automationSettingsSnapshot(const AppSettings& settings) {
    AppSettings snapshot = AppSettings::defaultSettings();
    setWindowObserverSettings(snapshot.automation, windowObserverSettings(settings.automation).normalized());
    return snapshot;
}

}  // namespace corvane
