/*
 * Checks from three sides that the recorder's failure texts can be shown in Russian: the formats
 * against po/ru.po, the recorder's sources against the formats, and finished messages through
 * localizedRecorderMessage(). The first two read the source tree with readText(); catalogue()
 * builds a map from the .po file by way of takeQuoted(), while regular expressions pick the error
 * texts out of the .cpp files. Both also demand a minimum number of finds, so that reading nothing
 * cannot pass for success.
 */
#include "recording/RecorderMessages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/storage/MeetingPaths.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/RecordingErrors.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The folder above the test data; po/ and src/recording are looked up under it, so moving the test
// data breaks both lookups.
const fs::path kRoot = test::testDataDirectory().parent_path();

// A file that cannot be opened gives an empty string, not an error; callers have to notice that
// themselves.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The quoted C string at the start of `text`, unescaped; `text` moves past it.
std::string takeQuoted(std::string_view& text) {
    std::string out;
    // Starts past the opening quote, which the caller has already seen or takes for granted.
    std::size_t at = 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        const char next = text[++at];
        // Besides \n and \t an escaped character stands for itself, which covers \" and \\.
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    // Drops the closing quote as well; the minimum keeps an unclosed string from removing more
    // than there is.
    text.remove_prefix(std::min(at + 1, text.size()));
    return out;
}

// The translations a .po file gives (its fuzzy entries, which the build leaves out, excepted).
std::map<std::string, std::string> catalogue(const fs::path& file) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(readText(file));
    // `current` points at whichever of msgid and msgstr is being filled, so that a continuation
    // line is appended to the right one; null means no entry is open.
    std::string line, msgid, msgstr, *current = nullptr;
    bool fuzzy = false;
    // Closes the open entry and clears the state for the next. A fuzzy entry is dropped, and a
    // repeated msgid keeps its last translation.
    const auto flush = [&] {
        if (current && !fuzzy) entries[msgid] = msgstr;
        msgid.clear();
        msgstr.clear();
        current = nullptr;
        fuzzy = false;
    };
    while (std::getline(lines, line)) {
        std::string_view rest = line;
        if (rest.starts_with("#,") && rest.find("fuzzy") != std::string_view::npos) {
            // The mark stands before the entry it belongs to, so the previous entry is stored
            // first; flush() clears `fuzzy`, so the flag is set after it.
            flush();
            fuzzy = true;
        } else if (rest.starts_with("msgid ")) {
            // Only a finished msgstr is flushed here. After a fuzzy mark `current` is null, and
            // flushing then would lose the mark.
            if (current == &msgstr) flush();
            rest.remove_prefix(6);
            current = &msgid;
            *current = takeQuoted(rest);
        } else if (rest.starts_with("msgstr ")) {
            rest.remove_prefix(7);
            current = &msgstr;
            *current = takeQuoted(rest);
        } else if (rest.starts_with("\"") && current) {
            *current += takeQuoted(rest);
        }
    }
    // The last entry has no following msgid to close it.
    flush();
    return entries;
}

// Counts the "%@" markers without overlap: "%@ of %@" gives 2.
std::size_t placeholders(std::string_view text) {
    std::size_t count = 0;
    for (auto at = text.find("%@"); at != std::string_view::npos; at = text.find("%@", at + 2)) ++count;
    return count;
}

TEST(RecorderMessages, EveryTextTheRecorderFailsWithIsInTheRussianCatalogue) {
    const auto russian = catalogue(kRoot / "po" / "ru.po");
    ASSERT_GT(russian.size(), 100u) << "the catalogue was not read";
    for (const char* format : recorderMessageFormats()) {
        const auto entry = russian.find(format);
        // An empty msgstr is how a .po file holds an untranslated text, so it counts as missing.
        if (entry == russian.end() || entry->second.empty()) {
            ADD_FAILURE() << "po/ru.po has no translation of \"" << format << "\"";
            continue;
        }
        // A translation with fewer or more markers could not take the same fillings.
        EXPECT_EQ(placeholders(entry->second), placeholders(format)) << format;
    }
}

// The texts are read where they are made: the first words of every text given to an error in the
// recorder's sources (or held in a constant handed to one) begin one of the formats, so a new or
// reworded failure cannot reach the user untranslated.
TEST(RecorderMessages, TheFormatsCoverEveryTextTheRecorderSourcesThrow) {
    const std::regex errorCall(R"(\b\w+Error\s*\()");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    const std::regex constant(R"(\b(k[A-Z]\w*)\b)");
    std::size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / "src" / "recording")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = readText(entry.path());
        for (auto call = std::sregex_iterator(source.begin(), source.end(), errorCall);
             call != std::sregex_iterator(); ++call) {
            // The call's arguments, up to its closing parenthesis.
            std::size_t at = static_cast<std::size_t>(call->position() + call->length());
            // The match has already consumed the opening parenthesis. In `(wait(1), "a)")` the
            // depth goes 1, 2, 1, ignores the quoted parenthesis and reaches 0 at the last one.
            int depth = 1;
            const std::size_t from = at;
            for (bool quoted = false; at < source.size() && depth > 0; ++at) {
                // Skips the escaped character too, so \" does not end the quoted state.
                if (source[at] == '\\') {
                    ++at;
                } else if (source[at] == '"') {
                    quoted = !quoted;
                } else if (!quoted) {
                    depth += source[at] == '(' ? 1 : source[at] == ')' ? -1 : 0;
                }
            }
            const std::string arguments = source.substr(from, at - from);
            // The first literal with words in it: a " " that joins two parts says nothing.
            std::string text;
            for (auto piece = std::sregex_iterator(arguments.begin(), arguments.end(), literal);
                 piece != std::sregex_iterator() && text.empty(); ++piece)
                if (std::regex_search((*piece)[1].str(), std::regex("[A-Za-z]"))) text = (*piece)[1];
            std::smatch name;
            // Only a call without any literal is searched for a constant, whose definition is then
            // sought in the same source file.
            if (arguments.find('"') == std::string::npos && std::regex_search(arguments, name, constant)) {
                // The backslash before the last quote keeps `)"` from ending the raw string early;
                // the expression still matches a plain quote.
                const std::regex definition("constexpr const char\\* " + name[1].str() + R"( = "([^"]*)\")");
                if (std::smatch value; std::regex_search(source, value, definition)) text = value[1];
            }
            // A call that passes no words, such as one with just a code or a variable, is neither
            // checked nor counted.
            if (text.empty()) continue;
            ++seen;
            bool read = false;
            // A prefix is enough, because the rest of a message may be joined on at run time.
            for (const std::string_view format : recorderMessageFormats())
                read = read || format.starts_with(text);
            EXPECT_TRUE(read) << entry.path().filename() << ": \"" << text << "\" begins no format";
        }
    }
    EXPECT_GT(seen, 15u) << "the sources were not read";
}

// The errors' own texts, made as the recorder makes them, reach a Russian user in Russian with
// their fillings kept; a text of no format stays as it is.
TEST(RecorderMessages, AFailureReadsInTheInterfaceLanguageWithItsFillings) {
    test::ScopedEnvironment environment;
    // Must come before the first lookup below, as the language is taken from the environment.
    environment.set("LANGUAGE", "ru");
    const fs::path folder = fs::path("/m") / "2026-12-17" / "meeting";
    const MeetingPaths paths{folder, folder / "tmp", folder / "tmp" / "system.wav",
                             folder / "tmp" / "mic.wav", "/m/logs/jobs/j.log"};
    std::vector<std::string> messages = {
        "No audio input source is available for the microphone.",
        "Audio server unavailable: Connection refused",
        "Audio server request failed (list sources): Timeout",
        RecordingAlreadyActiveError().what(),
        RecorderHungError(299.6).what(),
        RecorderHungError(12, "The microphone's server went away.").what(),
        AudioServerAwayError(95, "connection lost", paths).what(),
        RecordingStorageError("mic.wav: No space left on device").what(),
        RecordingOutputInvalidError().what(),
    };
    for (const auto code : {EmbeddedRecorderError::Code::microphoneAccessDenied,
                            EmbeddedRecorderError::Code::systemAudioRestartUnsupported})
        messages.emplace_back(EmbeddedRecorderError(code).what());
    // A message passes when it has changed, holds Cyrillic letters and has no marker left
    // unfilled.
    for (const auto& message : messages) {
        const std::string shown = localizedRecorderMessage(message);
        EXPECT_NE(shown, message);
        // Cyrillic letters all begin with one of these two bytes in UTF-8.
        EXPECT_NE(shown.find_first_of("\xD0\xD1"), std::string::npos) << "not Russian: " << shown;
        EXPECT_EQ(shown.find("%@"), std::string::npos) << shown;
    }
    EXPECT_THAT(localizedRecorderMessage("Audio server unavailable: Connection refused"),
                ::testing::EndsWith(": Connection refused"));
    // The error rounds 299.6 to 300 when it is made, and the number must survive the translation.
    EXPECT_THAT(localizedRecorderMessage(RecorderHungError(299.6).what()), ::testing::HasSubstr("300"));
    EXPECT_EQ(localizedRecorderMessage("A text of some other part"), "A text of some other part");
}

}  // namespace
}  // namespace corvane
