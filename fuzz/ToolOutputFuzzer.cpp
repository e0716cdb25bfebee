// The speech tool's "<name>_combined.txt": any bytes must give segments or a ParseError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common/Unicode.hpp"
#include "transcription/CombinedTxtParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvane::CombinedTxtParser parser;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The file reader refuses text that is not UTF-8 before the parser sees it.
    if (!corvane::Unicode::isValidUTF8(text)) return 0;
    try {
        for (const auto track : {corvane::SourceTrack::mic, corvane::SourceTrack::system}) {
            (void)parser.parseText(text, track);
        }
    } catch (const corvane::CombinedTxtParser::ParseError&) {
    }
    return 0;
}
