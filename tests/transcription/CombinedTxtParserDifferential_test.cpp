// The parser recognises headers by hand for speed. Here it runs beside the plain form it
// replaced (both header patterns matched as regular expressions on every line starting with
// "[", times converted by the checked conversion) over generated files that mix Unicode line
// ends, other scripts' digits and letters, CRLF, minutes at the edge of 64 bits, long lines and
// malformed headers; both must give the same segments or the same error.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/common/Regex.hpp"
#include "core/common/Unicode.hpp"
#include "core/common/UnicodeText.hpp"
#include "support/TempDir.hpp"
#include "transcription/CombinedTxtParser.hpp"

namespace corvane {
namespace {

using Outcome = std::variant<std::vector<TranscriptSegment>, CombinedTxtParser::ParseError>;

// The regular-expression form, kept as the reference the scanner is held to.
std::vector<TranscriptSegment> parseWithPatterns(std::string_view content, SourceTrack track) {
    static const Regex patternA(CombinedTxtParser::headerPatternA);
    static const Regex patternB(CombinedTxtParser::headerPatternB);
    struct Raw {
        double start;
        std::optional<double> end;
        std::string speaker;
        std::vector<std::string> lines;
    };
    std::vector<Raw> raw;
    std::optional<Raw> block;
    const auto close = [&] {
        if (block) raw.push_back(std::move(*block));
        block.reset();
    };
    int lineNumber = 0;
    for (const auto line : splitUnicodeLines(content)) {
        ++lineNumber;
        if (line.starts_with('[')) {
            if (const auto a = patternA.firstMatch(line)) {
                close();
                block = Raw{CombinedTxtParser::parseTimestampShort(a->group(1)),
                            std::nullopt,
                            std::string(a->group(2)),
                            {std::string(a->group(3))}};
                continue;
            }
            if (const auto b = patternB.firstMatch(line)) {
                close();
                const double start = CombinedTxtParser::parseTimestampFull(b->group(1));
                block = Raw{
                    start, CombinedTxtParser::parseTimestampFull(b->group(2)), std::string(b->group(3)), {}};
                continue;
            }
        }
        if (block) {
            block->lines.emplace_back(line);
        } else if (!trimmingWhitespaceAtEnds(line).empty()) {
            throw CombinedTxtParser::ParseError::invalidHeader(lineNumber, std::string(line));
        }
    }
    close();
    std::vector<TranscriptSegment> segments;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string text;
        for (std::size_t l = 0; l < raw[i].lines.size(); ++l) text += (l ? "\n" : "") + raw[i].lines[l];
        const double end = raw[i].end           ? *raw[i].end
                           : i + 1 < raw.size() ? raw[i + 1].start
                                                : raw[i].start + 30.0;
        segments.push_back({raw[i].start, end, track == SourceTrack::mic ? "Mic" : raw[i].speaker,
                            std::string(trimmingWhitespaceAtEnds(text)), track});
    }
    return segments;
}

template <typename Parse>
Outcome outcomeOf(Parse parse) {
    try {
        return parse();
    } catch (const CombinedTxtParser::ParseError& error) {
        return error;
    }
}

// Random files built from the pieces a header is made of, each piece sometimes wrong.
class FileGenerator {
  public:
    explicit FileGenerator(unsigned seed) : random_(seed) {}

    std::string file() {
        std::string out;
        if (chance(5)) out += "\xEF\xBB\xBF";
        const int lines = pick(0, 12);
        for (int i = 0; i < lines; ++i) {
            out += line();
            if (i + 1 < lines || chance(70)) out += oneOf(kLineEnds);
        }
        return out;
    }

  private:
    static constexpr const char* kLineEnds[] = {"\n", "\n", "\n",     "\r\n",   "\r",
                                                "\v", "\f", "\u0085", "\u2028", "\u2029"};
    // ASCII, Arabic-Indic, Devanagari, fullwidth, and a superscript two (a number, not a digit).
    static constexpr const char* kDigits[] = {"0", "1",      "5",      "9",      "0",
                                              "3", "\u0661", "\u0967", "\uFF15", "\u00B2"};
    static constexpr const char* kWordPieces[] = {
        "1",      "A",      "_",       "x9",         "\u0418\u0432\u0430\u043d",
        "\u5F20", "\u00E9", "e\u0301", "\u00B2",     "-",
        "\u00A0", " ",      ":",       "\U0001D7D8", "\u0665"};
    static constexpr const char* kLongMinutes[] = {"999999999999999999", "9223372036854775807",
                                                   "9223372036854775808", "00000000000000000000001",
                                                   "18446744073709551616"};
    static constexpr const char* kTexts[] = {
        "hello there",   " padded ", "\u00A0",    "",      "caf\u00E9 \u3000",
        "[not a header", "]",        "tab\there", "\u0085"};

    bool chance(int percent) { return pick(0, 99) < percent; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    template <std::size_t N>
    const char* oneOf(const char* const (&items)[N]) {
        return items[pick(0, static_cast<int>(N) - 1)];
    }

    std::string digits(int usual) {
        int count = usual;
        if (chance(15)) count = pick(0, usual + 2);
        std::string out;
        for (int i = 0; i < count; ++i)
            out += chance(85) ? std::string(1, static_cast<char>('0' + pick(0, 9))) : oneOf(kDigits);
        return out;
    }
    std::string clock(bool full) {
        // Now and then minutes at the edge of what a 64-bit number holds.
        std::string out = chance(3) ? oneOf(kLongMinutes) : digits(chance(80) ? 2 : 3);
        out += (chance(95) ? ":" : ".") + digits(2);
        if (full) out += (chance(95) ? "." : ":") + digits(3);
        return out;
    }
    std::string label() {
        std::string out = chance(92) ? "Speaker " : oneOf({"Speaker", "speaker ", "Speaker  ", "Spk "});
        const int pieces = chance(10) ? 0 : pick(1, 3);
        for (int i = 0; i < pieces; ++i)
            out += chance(70) ? std::string(1, static_cast<char>('1' + pick(0, 8))) : oneOf(kWordPieces);
        return out;
    }
    const char* oneOf(std::initializer_list<const char*> items) {
        return items.begin()[pick(0, static_cast<int>(items.size()) - 1)];
    }

    // A run of up to a hundred characters, mostly ASCII, so that line ends land at every offset
    // of the parser's 8- and 64-byte steps; the others start with the same bytes as U+0085 and
    // U+2028 without being line ends.
    std::string longText() {
        std::string out;
        for (int i = pick(0, 100); i > 0; --i)
            out +=
                chance(92) ? std::string(1, "word "[i % 5]) : oneOf({"\u00A0", "\u2026", "\u00E9", "\u2030"});
        return out;
    }

    std::string line() {
        switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2: {
                std::string text = chance(85) ? oneOf(kTexts) : "";
                return "[" + clock(false) + (chance(95) ? "] " : "]") + label() + (chance(93) ? ": " : ":") +
                       text + (chance(10) ? " " : "");
            }
            case 3:
            case 4:
            case 5:
                return "[" + clock(true) + (chance(95) ? " - " : "-") + clock(true) + "] " + label() +
                       (chance(92) ? ":" : oneOf({": ", "", ":x", ": \u00A0"}));
            case 6:
                return longText();
            default:
                return oneOf(kTexts);
        }
    }

    std::mt19937 random_;
};

TEST(CombinedTxtParserDifferential, ScannerAndPatternsAgreeOnGeneratedFiles) {
    const CombinedTxtParser parser;
    FileGenerator generator(20261214);
    int parsedFiles = 0;
    int failedFiles = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string file = generator.file();
        for (const auto track : {SourceTrack::system, SourceTrack::mic}) {
            const auto expected = outcomeOf([&] { return parseWithPatterns(file, track); });
            const auto actual = outcomeOf([&] { return parser.parseText(file, track); });
            ASSERT_EQ(actual, expected) << "file " << i << ":\n" << file;
            (expected.index() == 0 ? parsedFiles : failedFiles) += 1;
        }
    }
    // The generator must reach both outcomes often, or the comparison shows little.
    EXPECT_GT(parsedFiles, 1000);
    EXPECT_GT(failedFiles, 1000);
}

// Reading a file checks its encoding in the same pass that finds its lines: the file must fail
// exactly when it is not UTF-8, and otherwise give what its text gives.
TEST(CombinedTxtParserDifferential, FilesFailExactlyWhenNotUTF8) {
    const CombinedTxtParser parser;
    FileGenerator generator(7);
    std::mt19937 random(7);
    test::TempDir dir;
    const auto path = dir / "system_combined.txt";
    const char* const broken[] = {"\xE9", "\xC2", "\xE2\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"};
    for (int i = 0; i < 400; ++i) {
        std::string file = generator.file() + generator.file();
        if (i % 3 == 0) {
            const auto at = std::uniform_int_distribution<std::size_t>(0, file.size())(random);
            file.insert(at, broken[i % std::size(broken)]);
        }
        writeFileAtomically(path, file);
        if (!Unicode::isValidUTF8(file)) {
            EXPECT_THROW(parser.parse(path, SourceTrack::system), std::filesystem::filesystem_error) << file;
            continue;
        }
        std::string_view text = file;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        ASSERT_EQ(outcomeOf([&] { return parser.parse(path, SourceTrack::system); }),
                  outcomeOf([&] { return parser.parseText(text, SourceTrack::system); }))
            << file;
    }
}

TEST(CombinedTxtParserDifferential, HeaderPiecesMatchThePatternsLineByLine) {
    const CombinedTxtParser parser;
    const Regex patternA(CombinedTxtParser::headerPatternA);
    const Regex patternB(CombinedTxtParser::headerPatternB);
    // Lines at the edges of each pattern, other scripts' digits and letters included.
    const char* lines[] = {
        "[00:01] Speaker 1: hi",
        "[000:01] Speaker 1: hi",
        "[0:01] Speaker 1: hi",
        "[00:001] Speaker 1: hi",
        "[00:01] Speaker 1: ",
        "[00:01] Speaker 1:",
        "[00:01] Speaker : hi",
        "[00:01] Speaker \u0418: hi",
        "[00:01] Speaker e\u0301: hi",
        "[\u0660\u0661:05] Speaker 1: x",
        "[00:0\uFF15] Speaker 1: x",
        "[00:01] Speaker \u00B2: x",
        "[00:01.000 - 00:02.500] Speaker A_1:",
        "[00:01.000 - 00:02.500] Speaker A_1: ",
        "[00:01.00 - 00:02.500] Speaker 1:",
        "[00:01.000 - 00:02.5000] Speaker 1:",
        "[00:01.000 -00:02.500] Speaker 1:",
        "[00:01.000 - 00:02.50\u0661] Speaker 1:",
        "[00:01.000 - 00:02.500] Speaker \u5F20\u0665:",
        "[00:01.000 - 00:02.500] Speaker 1:x",
        "[00:01] Speaker 1: a: b",
        "[00:01] Speaker 1 2: x",
        "[",
        "[00:01] Speaker 1: \U0001F600",
        "[123456789012345678:00] Speaker 1: x",
        "[1234567890123456789:00.000 - 00:00.000] Speaker 1:",
        "[00:01] Speaker 1\u0661: x",
        "[00:01.000 - 00:02.500] Speaker 1\u00E9:",
        "[00:01] Speakers 1: x",
        "[00:01.000 - 00:02.500]  Speaker 1:",
        "[00:01.000 - 00:02.500] Speaker 1::",
    };
    for (const std::string_view line : lines) {
        const auto header = parser.matchHeader(line);
        const auto a = patternA.firstMatch(line);
        const auto b = a ? std::nullopt : patternB.firstMatch(line);
        ASSERT_EQ(header.has_value(), a.has_value() || b.has_value()) << line;
        if (a) {
            EXPECT_EQ(header->start, a->group(1)) << line;
            EXPECT_FALSE(header->end) << line;
            EXPECT_EQ(header->speaker, a->group(2)) << line;
            EXPECT_EQ(header->text, a->group(3)) << line;
        } else if (b) {
            EXPECT_EQ(header->start, b->group(1)) << line;
            EXPECT_EQ(header->end, b->group(2)) << line;
            EXPECT_EQ(header->speaker, b->group(3)) << line;
        }
    }
}

}  // namespace
}  // namespace corvane
