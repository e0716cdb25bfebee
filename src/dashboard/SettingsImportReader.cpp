/*
 * Turns a settings file the user picked into checked settings plus a review of what importing them
 * would change. `read` drives the path: a size-limited read, `decodeAppSettingsConfig`, the limit
 * check, then `importReview`, which sets the filled secrets from `importedSecrets` against those
 * `storedSecrets` finds in the keychain. A file that fails at a step leaves `read` as an
 * exception, so a caller gets a whole result or none. `missingSecrets` works on stored settings
 * instead and lists the secrets still to be entered. The methods are static and keep no state
 * between calls.
 */
#include "dashboard/SettingsImportReader.hpp"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/SettingsValidation.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/Error.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/URLComponents.hpp"
#include "core/settings/AppSettingsConfigFile.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/SettingsTransferPorts.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {

namespace {

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// An address that does not parse or has no host part counts as not loopback: the review then lists
// it as remote, and `missingSecrets` wants a key for it.
bool isLoopbackAddress(std::string_view address) {
    const auto parts = URLComponents::parse(trimmed(address));
    return parts && parts->hostAndPort && isLoopbackHost(parts->host());
}

// A settings file is a few kilobytes; this leaves room for long prompts and many entries, and
// keeps a wrong file from holding up the import.
constexpr std::size_t kMaximumImportFileBytes = 1024 * 1024;

// "line 1, column 35" of a byte offset: lines counted from 1, columns in characters.
std::string lineAndColumn(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t begin = lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1;
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n');
    std::size_t column = 1;
    // UTF-8 continuation bytes have the bits 10xxxxxx, which the mask turns into 0x80. Skipping
    // them makes a two-byte "é" move the column by one, not two.
    for (std::size_t i = begin; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    // Only one value is passed for two placeholders, so the `%@` still standing is filled by hand
    // below; a translation that leaves none is returned as it is.
    std::string words = localized("line %@, column %@", std::to_string(line));
    if (const auto at = words.find("%@"); at != std::string::npos)
        words.replace(at, 2, std::to_string(column));
    return words;
}

template <typename Group>
bool decodesAs(const nlohmann::json& value) {
    try {
        (void)value.get<Group>();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The path of the first member of `group` that does not read ("timeoutSec", "providers[0]",
// "providers[0].provider"): each member is tried alone, and inside a list each element alone,
// then each member of that element alone. Empty when no single member is to blame.
template <typename Group>
std::string failingMember(const nlohmann::json& group) {
    // A trial holds one member and nothing else, so it points at the right one only as far as the
    // decoder of `Group` accepts an object whose other members are absent.
    if (!group.is_object()) return {};
    for (const auto& [key, value] : group.items()) {
        if (decodesAs<Group>(nlohmann::json{{key, value}})) continue;
        std::string path = key;
        if (value.is_array()) {
            // With a bad second element the path grows from "providers" to "providers[1]". When
            // each element reads alone but the list does not, the loop ends without an index and
            // the path stays at the list's name.
            for (std::size_t i = 0; i < value.size(); ++i) {
                const auto& element = value[i];
                if (decodesAs<Group>(nlohmann::json{{key, nlohmann::json::array({element})}})) continue;
                path += "[" + std::to_string(i) + "]";
                if (!element.is_object()) break;
                for (const auto& [member, memberValue] : element.items()) {
                    const nlohmann::json alone{{member, memberValue}};
                    if (!decodesAs<Group>(nlohmann::json{{key, nlohmann::json::array({alone})}})) {
                        path += "." + member;
                        break;
                    }
                }
                break;
            }
        }
        return path;
    }
    return {};
}

// Why a parsed document is not an export file, in words for the user, naming the member to
// look at by its place in the file.
std::string whyNotASettingsFile(const nlohmann::json& document) {
    if (!document.is_object()) return localized("the file holds no settings object");
    std::string reason;
    // The second parameter only carries the group's type into the template lambda. Once `reason`
    // is set the later calls return at once, so the user reads about the first bad group in the
    // order of the calls below.
    const auto check = [&]<typename Group>(const char* name, std::type_identity<Group>) {
        if (!reason.empty()) return;
        const auto member = document.find(name);
        // A group written as null is reported as missing, not as a wrong type.
        if (member == document.end() || member->is_null()) {
            reason = localized("the group %@ is missing", std::string("\"") + name + "\"");
            return;
        }
        if (decodesAs<Group>(*member)) return;
        std::string path = name;
        // An inner path of "providers[0].provider" in the summary group becomes
        // "summary.providers[0].provider"; without an inner path the group's own name is all that
        // is shown.
        if (const std::string inner = failingMember<Group>(*member); !inner.empty()) path += "." + inner;
        reason = localized("%@ holds a value of the wrong type or an unknown value", "\"" + path + "\"");
    };
    check("application", std::type_identity<ApplicationSettings>{});
    check("recording", std::type_identity<RecordingSettings>{});
    check("summary", std::type_identity<SummarySettings>{});
    check("transcription", std::type_identity<TranscriptionSettings>{});
    check("automation", std::type_identity<AutomationSettings>{});
    return reason.empty() ? localized("a settings group is missing or malformed") : reason;
}

}  // namespace

// Tells references from secrets: a reference is recorded even when nothing lies behind it, while
// the flags and `providerKeys` need the keychain to return a value.
SettingsImportReader::StoredSecrets SettingsImportReader::storedSecrets(const AppSettings& stored,
                                                                        SecretStoreProtocol* keychain) {
    // The order of the tests matters: a null keychain or an absent reference ends the test before
    // either is dereferenced. An exception from `load` is not caught here and ends the whole call.
    const auto holds = [keychain](const std::optional<std::string>& reference) {
        return keychain && reference && !reference->empty() && keychain->load(*reference).has_value();
    };
    StoredSecrets secrets;
    secrets.calDAVPasswordRef = calDAVSettings(stored.automation).passwordKeychainRef;
    secrets.calDAVPassword = holds(secrets.calDAVPasswordRef);
    secrets.localAPIKeyRef = localHTTPAPISettings(stored.automation).apiKeyKeychainRef;
    secrets.localAPIKey = holds(secrets.localAPIKeyRef);
    for (const auto& entry : stored.summary.providers) {
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const auto reference = openAIAPIKeyKeychainRef(entry);
        if (!reference || reference->empty()) continue;
        secrets.providerKeyRefs.insert_or_assign(entry.id, *reference);
        if (holds(reference)) secrets.providerKeys.insert(entry.id);
    }
    return secrets;
}

std::vector<std::string> SettingsImportReader::missingSecrets(const AppSettings& stored,
                                                              SecretStoreProtocol& keychain,
                                                              const SummaryProviderRegistry& registry) {
    const auto held = [&keychain](const std::optional<std::string>& reference) {
        return reference && !reference->empty() && keychain.load(*reference).has_value();
    };
    std::vector<std::string> missing;
    const auto calDAV = calDAVSettings(stored.automation);
    if (calDAV.enabled && !held(calDAV.passwordKeychainRef))
        missing.push_back(localized("the CalDAV password (Settings › Calendar)"));
    const auto api = localHTTPAPISettings(stored.automation);
    if (api.enabled && !held(api.apiKeyKeychainRef))
        missing.push_back(localized("the local API key (Settings › App)"));
    // The list shows each entry by its kind's title: an id means nothing to the user.
    const auto& providers = stored.summary.providers;
    // A lookup that throws falls back to the kind's plain name, so one entry cannot cost the user
    // the whole list.
    const auto title = [&registry](const SummaryProviderConfiguration& entry) {
        try {
            return localized(registry.module(entry.provider).title().c_str());
        } catch (const std::exception&) {
            return std::string(toString(entry.provider));
        }
    };
    for (std::size_t row = 0; row < providers.size(); ++row) {
        const auto& entry = providers[row];
        if (!entry.enabled || entry.provider != SummaryProvider::openAICompatible) continue;
        // A server on this computer usually takes no key.
        if (isLoopbackAddress(openAIEffectiveAPIURLString(entry))) continue;
        if (held(openAIAPIKeyKeychainRef(entry))) continue;
        // Entries that are switched off count too, since they share the title in the list. The
        // entry counts itself, hence more than one.
        const bool shared = std::ranges::count_if(providers, [&](const auto& other) {
                                return other.provider == entry.provider;
                            }) > 1;
        std::string name = title(entry);
        if (shared) {
            // The row is the place in the whole list, counted from 1 over all kinds: for an Ollama
            // entry followed by two OpenAI-compatible ones, the last has index 2 and is named row
            // 3.
            name = localized("%@, row %@", name);
            if (const auto at = name.find("%@"); at != std::string::npos)
                name.replace(at, 2, std::to_string(row + 1));
        }
        missing.push_back(localized("the API key of summary provider %@ (Settings › Summary)", name));
    }
    return missing;
}

SettingsImportReader::ImportedSecrets SettingsImportReader::importedSecrets(const AppSettings& settings) {
    ImportedSecrets secrets;
    secrets.calDAVPassword = calDAVSettings(settings.automation).config.password;
    secrets.localAPIKey = localHTTPAPISettings(settings.automation).apiKey;
    for (const auto& entry : settings.summary.providers) {
        if (entry.provider != SummaryProvider::openAICompatible) continue;
        const std::string key = openAIAPIKey(entry);
        // A key of blanks alone gets no entry, so a later blank duplicate does not erase a key
        // found earlier under the same id. A key that is kept keeps its outer blanks.
        if (!trimmed(key).empty()) secrets.providerKeys.insert_or_assign(entry.id, key);
    }
    return secrets;
}

// Parsing and decoding fail in separate places: a syntax error is answered with a line and column,
// a value of the wrong kind with the path of its member. `document` lives outside both blocks so
// the second handler can go through it again.
AppSettings SettingsImportReader::decodeAppSettingsConfig(const std::string& bytes) {
    nlohmann::json document;
    try {
        // The parser counts bytes from 1, so the syntax handler takes one off: byte 10 becomes
        // offset 9. A byte of 0 is used as offset 0, which avoids wrapping the unsigned value
        // round.
        document = parseJsonDocument(bytes);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own text is for programmers; a person needs to know where to look.
        throw JsonDecodeError(localized("Not a valid settings file: %@",
                                        lineAndColumn(bytes, error.byte > 0 ? error.byte - 1 : 0)));
    } catch (const JsonDecodeError&) {
        throw JsonDecodeError(localized("Not a valid settings file: %@", localized("nested too deeply")));
    } catch (const nlohmann::json::out_of_range& error) {
        // A number past what a double holds ("1e400"); the parser names the number, not its place.
        const std::string what = error.what();
        // The number stands between single quotes in the parser's message. From '1e400' the text
        // 1e400 is cut out, and its first occurrence in the file gives the position. If a quote is
        // missing, `npos` is handed on through `close` and `at`, and the message goes without a
        // place.
        const auto open = what.find('\'');
        const auto close = open == std::string::npos ? open : what.find('\'', open + 1);
        const auto at =
            close == std::string::npos ? close : bytes.find(what.substr(open + 1, close - open - 1));
        throw JsonDecodeError(localized(
            "Not a valid settings file: %@",
            at == std::string::npos ? localized("a number too large")
                                    : localized("a number too large at %@", lineAndColumn(bytes, at))));
    }
    try {
        return document.get<AppSettingsConfigFile>().appSettings();
    } catch (const std::exception&) {
        // The decoder's own text is English and names no place in the file.
        throw JsonDecodeError(localized("Not a valid settings file: %@", whyNotASettingsFile(document)));
    }
}

SettingsImportFile SettingsImportReader::read(const DashboardDependencies& dependencies,
                                              const std::filesystem::path& file) {
    std::string bytes;
    BoundedFileRead outcome;
    try {
        outcome = readRegularFileWithin(file, kMaximumImportFileBytes, bytes);
    } catch (const std::filesystem::filesystem_error& error) {
        throw CorvaneError(unreadableFileMessage(error.code()));
    }
    switch (outcome) {
        case BoundedFileRead::notRegularFile:
            throw CorvaneError(localized("Only a regular file can be loaded."));
        case BoundedFileRead::tooLarge:
            throw CorvaneError(localized("The file is larger than 1 MB."));
        case BoundedFileRead::read:
            break;
    }
    // Decoding comes before the stored settings are loaded, so a file that is no settings file is
    // refused without reading them.
    SettingsImportFile result;
    result.settings = decodeAppSettingsConfig(bytes);
    // The secrets an empty field keeps are those stored now; settings nobody could read are
    // never replaced.
    const AppSettings stored = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    // The same limits as a save in the pane and the local API; nothing of a refused file is stored.
    if (const auto refusal = settingsRefusal(result.settings, &stored))
        throw SettingsValidationError(localizedRefusal(*refusal));
    result.review = importReview(result.settings, stored, dependencies.keychainStore.get());
    return result;
}

// Provider entries and the calendar are reviewed whether or not they are switched on, so a command
// or address that is only stored for later shows up too.
SettingsImportReview SettingsImportReader::importReview(const AppSettings& imported,
                                                        const AppSettings& stored,
                                                        SecretStoreProtocol* keychain) {
    SettingsImportReview review;
    const auto addAddress = [&review](const std::string& address) {
        if (!trimmed(address).empty() && !isLoopbackAddress(address))
            review.remoteAddresses.push_back(SettingsImportReview::displayText(address));
    };
    for (const auto& entry : imported.summary.providers) {
        switch (entry.provider) {
            // A blank command line is replaced by the entry's preset, so each command-line entry
            // adds one line to the review.
            case SummaryProvider::commandLine: {
                const std::string command = trimmed(cliCommandLine(entry));
                review.commands.push_back(
                    SettingsImportReview::displayText(command.empty() ? cliCommandPreset(entry) : command));
                break;
            }
            case SummaryProvider::openAICompatible:
                addAddress(openAIEffectiveAPIURLString(entry));
                break;
            case SummaryProvider::localOllama:
                addAddress(ollamaEffectiveAPIURLString(entry));
                break;
        }
    }
    addAddress(calDAVSettings(imported.automation).config.url);

    // A filled secret is stored (replacing one stored for the same entry); an empty one keeps
    // what is stored; a stored provider key whose entry the file lacks is no longer referenced.
    const ImportedSecrets secrets = importedSecrets(imported);
    const StoredSecrets current = storedSecrets(stored, keychain);
    // A secret filled in the file goes to `replacedSecrets` when one is stored and to `secrets`
    // when none is; one left empty is not mentioned.
    const auto classify = [&review](bool filled, bool wasStored, std::string name) {
        if (filled) (wasStored ? review.replacedSecrets : review.secrets).push_back(std::move(name));
    };
    classify(!trimmed(secrets.calDAVPassword).empty(), current.calDAVPassword, localized("CalDAV password"));
    classify(!trimmed(secrets.localAPIKey).empty(), current.localAPIKey, localized("Local API key"));
    const auto providerName = [](const std::string& id) {
        return localized("API key of summary provider %@", SettingsImportReview::displayText(id));
    };
    for (const auto& [id, key] : secrets.providerKeys)
        classify(true, current.providerKeys.contains(id), providerName(id));
    for (const std::string& id : current.providerKeys) {
        // The kind must match as well as the id: an entry that keeps its id but becomes an Ollama
        // one no longer uses the key, so the key is listed as removed. Entries whose reference
        // held nothing are not in `providerKeys` and so do not appear.
        const bool kept = std::ranges::any_of(imported.summary.providers, [&id](const auto& entry) {
            return entry.id == id && entry.provider == SummaryProvider::openAICompatible;
        });
        if (!kept) review.removedSecrets.push_back(providerName(id));
    }
    return review;
}

}  // namespace corvane
