// Wraps PCRE2 for UTF-8 patterns and subjects. The constructor compiles a pattern once; each
// matching call then leases a block for the result offsets, has Impl::run fill it and, where the
// caller wants details, turns it into a Match. Replacement goes to PCRE2's own substitute function
// instead and needs no lease. Bad patterns and failures while matching surface as RegexError,
// while no match is an ordinary result. The code unit width has to be defined before pcre2.h is
// included, as it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/common/Regex.hpp"

#include <pcre2.h>

namespace corvane {
namespace {

// Bounds the backtracking of one match attempt, so a costly pattern ends in a RegexError instead
// of running on and on.
constexpr uint32_t kMatchLimit = 1'000'000;

// PCRE2 cuts a longer message to fit the buffer and still ends it with a zero.
std::string pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// Parsers call a pattern once per line: one match block per thread, reused, saves an
// allocation per call. Patterns with more groups than it holds get their own.
constexpr uint32_t kSharedOvectorPairs = 32;

// Lends a match block for the lifetime of one call. The thread's shared block goes to one lease at
// a time; a second lease on the same thread, or a pattern with too many groups, allocates its own
// and frees it at the end.
class MatchDataLease {
  public:
    explicit MatchDataLease(const pcre2_code* code) {
        uint32_t captures = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
        thread_local MatchData shared(pcre2_match_data_create(kSharedOvectorPairs, nullptr));
        // Pair 0 is the whole match, hence the + 1: 31 groups fit the shared 32 pairs, 32 groups
        // do not.
        if (captures + 1 <= kSharedOvectorPairs && shared && !inUse()) {
            data_ = shared.get();
            inUse() = true;
            shared_ = true;
        } else {
            own_.reset(pcre2_match_data_create_from_pattern(code, nullptr));
            data_ = own_.get();
        }
    }
    ~MatchDataLease() {
        // Only the lease that took the shared block may release it; one with its own block must
        // leave the flag alone.
        if (shared_) inUse() = false;
    }
    // A copy would clear the flag while the other lease still uses the block.
    MatchDataLease(const MatchDataLease&) = delete;
    MatchDataLease& operator=(const MatchDataLease&) = delete;
    pcre2_match_data* get() const { return data_; }

  private:
    static bool& inUse() {
        thread_local bool flag = false;
        return flag;
    }
    MatchData own_;
    pcre2_match_data* data_ = nullptr;
    bool shared_ = false;
};

}  // namespace

// Owns the compiled pattern and its match settings. Both free functions accept null, which the
// destructor relies on when the constructor throws before either is set.
struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Impl() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }

    // Returns the number of pairs set, 0 for no match; throws on a matching error.
    int run(std::string_view subject, std::size_t offset, uint32_t options, pcre2_match_data* data) const {
        // PCRE2 returns 0 when the block has too few pairs, which would read as no match here;
        // MatchDataLease rules that out by sizing for every group. Ill-formed UTF-8 in the subject
        // gives a negative code and so throws.
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                                   options, data, context);
        if (rc == PCRE2_ERROR_NOMATCH) return 0;
        if (rc < 0) throw RegexError("regular expression failed: " + pcreMessage(rc));
        return rc;
    }

    Match toMatch(std::string_view subject, pcre2_match_data* data) const {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        // The shared block has 32 pairs whatever the pattern, so the group count limits the loop:
        // a pattern with two groups yields three entries.
        const uint32_t pairs = pcre2_get_ovector_count(data);
        uint32_t captures = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
        Match match;
        for (uint32_t i = 0; i <= captures && i < pairs; ++i) {
            // A group that took no part keeps an empty slot, so later groups stay at their own
            // numbers: (a)|(b) on "b" leaves group 1 unset and "b" in group 2.
            if (ovector[2 * i] == PCRE2_UNSET) {
                match.groups.emplace_back(std::nullopt);
                continue;
            }
            const std::size_t b = ovector[2 * i], e = ovector[2 * i + 1];
            match.groups.emplace_back(Group{b, e, subject.substr(b, e - b)});
        }
        return match;
    }
};

// An index out of range, an unset group and a group that matched nothing all give an empty view;
// look at groups itself to tell them apart.
std::string_view Regex::Match::group(std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return {};
    return groups[index]->text;
}

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()) {
    // UTF makes PCRE2 check the pattern and each subject as UTF-8; UCP lets \w, \d and \s follow
    // Unicode properties instead of ASCII.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dotAll) flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error,
                                &errorOffset, nullptr);
    if (!impl_->code) {
        throw RegexError("invalid regular expression at offset " + std::to_string(errorOffset) + ": " +
                         pcreMessage(error));
    }
    // JIT where the platform has it; the interpreter serves otherwise, with the same results.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
    impl_->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl_->context, kMatchLimit);
}

// Defaulted here, where Impl is a complete type that can be deleted. A moved-from Regex has no
// Impl and may only be assigned to or destroyed.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view subject) const {
    return firstMatch(subject).has_value();
}

bool Regex::matches(std::string_view subject) const {
    MatchDataLease data(impl_->code);
    // Anchoring inside PCRE2 is more than comparing the first match's length: a|ab on "ab" first
    // finds "a", but the end anchor makes it go on to "ab".
    if (impl_->run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get()) == 0) return false;
    return true;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view subject, std::size_t startOffset) const {
    // An offset equal to the size is allowed, as an empty match can lie at the very end.
    if (startOffset > subject.size()) return std::nullopt;
    MatchDataLease data(impl_->code);
    // The whole subject is passed with an offset, not a cut-off tail, so lookbehind and ^ still
    // see what comes before.
    if (impl_->run(subject, startOffset, 0, data.get()) == 0) return std::nullopt;
    return impl_->toMatch(subject, data.get());
}

// Collects matches from left to right without overlap, including empty ones. a* on "baa" gives ""
// at 0, fails the retry there, steps to 1, finds "aa", then "" at 3.
std::vector<Regex::Match> Regex::allMatches(std::string_view subject) const {
    std::vector<Match> result;
    MatchDataLease data(impl_->code);
    std::size_t offset = 0;
    uint32_t options = 0;
    while (offset <= subject.size()) {
        if (impl_->run(subject, offset, options, data.get()) == 0) {
            // With no options set, the search covered the rest of the subject, so nothing is left
            // to find.
            if (options == 0) break;
            // An empty match here: step one whole UTF-8 character and try again.
            options = 0;
            ++offset;
            // Bytes of the form 10xxxxxx continue a character; PCRE2 rejects a start offset that
            // points at one.
            while (offset < subject.size() && (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80)
                ++offset;
            continue;
        }
        Match match = impl_->toMatch(subject, data.get());
        const std::size_t begin = match.groups[0]->begin, end = match.groups[0]->end;
        result.push_back(std::move(match));
        offset = end;
        // After an empty match the next try must be non-empty and start at the same place;
        // searching again without this would find the same empty match forever.
        options = (begin == end) ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
    return result;
}

// In the replacement, $1 or ${name} inserts a group and $$ a dollar sign. A reference to a group
// that took no part in the match is an error and throws.
std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
    // Room for modest growth, so that most short replacements need one pass; the loop handles the
    // rest.
    std::string output(subject.size() + 64, '\0');
    for (;;) {
        PCRE2_SIZE length = output.size();
        const int rc =
            pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr,
                             impl_->context, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                             replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
        if (rc == PCRE2_ERROR_NOMEMORY) {
            // With OVERFLOW_LENGTH, length now holds the size needed including the closing zero,
            // so the second pass fits.
            output.resize(length);
            continue;
        }
        if (rc < 0) throw RegexError("regular expression replacement failed: " + pcreMessage(rc));
        // On success length leaves out the closing zero, so this trims the buffer to the text
        // itself.
        output.resize(length);
        return output;
    }
}

}  // namespace corvane
