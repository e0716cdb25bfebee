// The zone a time is read in: a zone of the database, or, for TZIDs the database does not
// know, a zone the calendar file defines itself (VTIMEZONE) or a Windows zone name: mail clients
// write "W. Europe Standard Time" or a display name such as "(UTC+01:00) Amsterdam, Berlin, …"
// and send the definition along.
#include <date/tz.h>
#include <unicode/ucal.h>

#include <algorithm>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/ICalendarText.hpp"
#include "calendar/RecurrenceRule.hpp"

namespace corvane::CalDAVCalendarParser {
namespace {

using std::chrono::seconds;

constexpr std::int64_t kSecondsPerDay = 86'400;
// Transitions are worked out for the years meetings can lie in.
constexpr std::int64_t kFirstDay = -25'567;  // 1900-01-01
constexpr std::int64_t kLastDay = 84'006;    // 2200-01-01

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)));
}

// "+0100", "-0500", "+053000": seconds east of UTC.
std::optional<std::int64_t> utcOffset(std::string_view value) {
    value = text::trimmed(value);
    if ((value.size() != 5 && value.size() != 7) || (value.front() != '+' && value.front() != '-'))
        return std::nullopt;
    std::int64_t parts[3] = {0, 0, 0};
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return std::nullopt;
        parts[(i - 1) / 2] = parts[(i - 1) / 2] * 10 + (value[i] - '0');
    }
    if (parts[1] > 59 || parts[2] > 59) return std::nullopt;
    const auto seconds = parts[0] * 3'600 + parts[1] * 60 + parts[2];
    return value.front() == '-' ? -seconds : seconds;
}

// One STANDARD or DAYLIGHT part of a VTIMEZONE.
struct Observance {
    std::optional<std::int64_t> start;  // local seconds
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::optional<std::string> rule;
    std::vector<std::string> rdates;
};

// Adds the onsets of one part; a rule that cannot be read goes to `refused`.
void addOnsets(std::string_view zoneName, const Observance& part,
               std::vector<DefinedTimeZone::Transition>& out,
               std::vector<std::pair<RuleReading, std::string>>& refused) {
    const auto start = *part.start;
    const auto from = *part.from;
    const auto to = *part.to;
    out.push_back({start - from, to});
    for (const auto& line : part.rdates) {
        const auto value = propertyValue(line);
        if (!value) continue;
        text::forEachPiece(*value, ',', [&](std::string_view piece) {
            const bool utc = !piece.empty() && piece.back() == 'Z';
            if (const auto local = text::parseDateTime(utc ? piece.substr(0, piece.size() - 1) : piece))
                out.push_back({local->count() - (utc ? 0 : from), to});
        });
    }
    if (!part.rule) return;
    auto reading = readRecurrenceRule(*part.rule);
    if (!reading.rule) {
        refused.emplace_back(std::move(reading), *part.rule);
        return;
    }
    logRuleReading(reading, *part.rule, "Time zone rule", "time zone " + std::string(zoneName), {});
    const auto& rule = *reading.rule;
    using Kind = RecurrenceRule::Until::Kind;
    forEachRecurrenceStart(rule, start, kFirstDay, kLastDay, [&](std::int64_t local) {
        const auto day = floorDiv(local, kSecondsPerDay);
        if (rule.until) {
            const auto& until = *rule.until;
            if (until.kind == Kind::instant && local - from > until.value) return false;
            if (until.kind == Kind::local && local > until.value) return false;
            if (until.kind == Kind::date && day > until.value) return false;
        }
        out.push_back({local - from, to});
        return true;
    });
}

// The zone database's zone a definition stands for: the one X-LIC-LOCATION names, else the one
// the TZID's last components name ("/example.org/2019_1/Africa/Cairo").
const date::time_zone* namedDatabaseZone(const std::string& tzid, std::string_view body) {
    for (const auto& line : unfoldICSLines(body)) {
        if (propertyName(line) != "X-LIC-LOCATION") continue;
        if (const auto value = propertyValue(line)) {
            if (const auto* zone = databaseZone(text::trimmed(*value))) return zone;
        }
    }
    for (auto slash = tzid.find('/'); slash != std::string::npos; slash = tzid.find('/', slash + 1)) {
        if (const auto* zone = databaseZone(std::string_view(tzid).substr(slash + 1))) return zone;
    }
    return nullptr;
}

std::shared_ptr<const DefinedTimeZone> build(const std::string& name, std::string_view body) {
    std::vector<Observance> parts;
    Observance* current = nullptr;
    for (const auto& line : unfoldICSLines(body)) {
        const auto property = propertyName(line);
        const auto value = propertyValue(line);
        if (property == "BEGIN" && value &&
            (text::equalsCaseless(*value, "STANDARD") || text::equalsCaseless(*value, "DAYLIGHT"))) {
            current = &parts.emplace_back();
            continue;
        }
        if (property == "END") {
            current = nullptr;
            continue;
        }
        if (!current || !value) continue;
        if (property == "DTSTART") {
            const bool utc = value->back() == 'Z';
            const auto local = text::parseDateTime(utc ? value->substr(0, value->size() - 1) : *value);
            if (local) current->start = local->count();
        } else if (property == "TZOFFSETFROM") {
            current->from = utcOffset(*value);
        } else if (property == "TZOFFSETTO") {
            current->to = utcOffset(*value);
        } else if (property == "RRULE" && !current->rule) {
            current->rule = *value;
        } else if (property == "RDATE") {
            current->rdates.push_back(line);
        }
    }
    std::vector<DefinedTimeZone::Transition> transitions;
    std::vector<std::pair<RuleReading, std::string>> refused;
    for (const auto& part : parts) {
        if (!part.to) continue;
        Observance complete = part;
        if (!complete.from) complete.from = complete.to;
        if (!complete.start) complete.start = kFirstDay * kSecondsPerDay;
        addOnsets(name, complete, transitions, refused);
    }
    if (!refused.empty()) {
        // A rule not read would leave the zone on one offset for half of every year; the zone
        // database's own zone of that place, where the definition names one, is right all year.
        const auto* substitute = namedDatabaseZone(name, body);
        const auto owner = "time zone " + name;
        for (const auto& [reading, rule] : refused) {
            logRuleReading(reading, rule, "Time zone rule", owner,
                           substitute
                               ? "the zone database's " + std::string(substitute->name()) + " is used instead"
                               : std::string("only its first onset and RDATEs are used"));
        }
        if (substitute) return std::make_shared<const DefinedTimeZone>(name, substitute);
    }
    if (transitions.empty()) return nullptr;
    std::sort(transitions.begin(), transitions.end(),
              [](const auto& a, const auto& b) { return a.at < b.at; });
    // Before its first onset a zone has the offset that onset leaves.
    std::int64_t initial = transitions.front().offset;
    for (const auto& part : parts) {
        if (part.to && part.start &&
            part.start.value() - part.from.value_or(*part.to) == transitions.front().at)
            initial = part.from.value_or(*part.to);
    }
    return std::make_shared<const DefinedTimeZone>(name, std::move(transitions), initial);
}

}  // namespace

DefinedTimeZone::DefinedTimeZone(std::string name, std::vector<Transition> transitions,
                                 std::int64_t initialOffset)
    : name_(std::move(name)), transitions_(std::move(transitions)), initialOffset_(initialOffset) {}

DefinedTimeZone::DefinedTimeZone(std::string name, const date::time_zone* substitute)
    : name_(std::move(name)), initialOffset_(0), substitute_(substitute) {}

std::int64_t DefinedTimeZone::offsetAt(std::int64_t unixSeconds) const {
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds,
                                        [](std::int64_t at, const Transition& t) { return at < t.at; });
    return after == transitions_.begin() ? initialOffset_ : std::prev(after)->offset;
}

FileTimeZones::FileTimeZones(std::string_view content) {
    for (const auto body : text::componentBodies(content, "VTIMEZONE")) {
        for (const auto& line : unfoldICSLines(body)) {
            if (propertyName(line) != "TZID") continue;
            if (const auto tzid = propertyValue(line)) definitions_.emplace_back(text::trimmed(*tzid), body);
            break;
        }
    }
}

std::shared_ptr<const DefinedTimeZone> FileTimeZones::find(std::string_view tzid) const {
    for (const auto& [name, zone] : built_) {
        if (name == tzid) return zone;
    }
    const auto definition = std::find_if(definitions_.begin(), definitions_.end(),
                                         [&](const auto& entry) { return entry.first == tzid; });
    if (definition == definitions_.end()) return nullptr;
    auto zone = build(definition->first, definition->second);
    built_.emplace_back(definition->first, zone);
    return zone;
}

// --- The zone of a time ---

const date::time_zone* databaseZone(std::string_view identifier) {
    if (identifier.empty()) return nullptr;
    try {
        return date::locate_zone(identifier);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string ICSTimeZone::identifier() const {
    if (defined_) return defined_->name();
    return zone_ ? std::string(zone_->name()) : std::string("UTC");
}

std::chrono::seconds ICSTimeZone::localFromSys(Seconds instant) const {
    if (defined_)
        return instant.time_since_epoch() + seconds(defined_->offsetAt(instant.time_since_epoch().count()));
    if (!zone_) return instant.time_since_epoch();
    return instant.time_since_epoch() + zone_->get_info(instant).offset;
}

Seconds ICSTimeZone::sysFromLocal(std::chrono::seconds local) const {
    if (defined_) {
        // The offsets a day before and after; a reading is valid when the offset at its
        // instant is the one it used. Both valid: the earlier; neither (a gap): the one before.
        const auto wall = local.count();
        const auto before = defined_->offsetAt(wall - kSecondsPerDay);
        const auto after = defined_->offsetAt(wall + kSecondsPerDay);
        const bool beforeValid = defined_->offsetAt(wall - before) == before;
        const bool afterValid = defined_->offsetAt(wall - after) == after;
        if (beforeValid && afterValid) return Seconds(seconds(std::min(wall - before, wall - after)));
        if (!beforeValid && afterValid) return Seconds(seconds(wall - after));
        return Seconds(seconds(wall - before));
    }
    if (!zone_) return Seconds(local);
    const auto info = zone_->get_info(date::local_seconds(local));
    // `first` is the offset before a gap, and the earlier of the two readings in an overlap.
    return Seconds(local - info.first.offset);
}

ICSTimeZone timeZone(std::string_view line, const date::time_zone* systemZone,
                     const FileTimeZones* fileZones) {
    const auto parts = text::splitLine(line);
    if (const auto tzid = text::parameter(parts.head, "TZID")) {
        if (const auto* zone = databaseZone(*tzid)) return ICSTimeZone::of(zone);
        if (fileZones) {
            if (auto defined = fileZones->find(*tzid)) return ICSTimeZone::defined(std::move(defined));
        }
        // Path-like ids end in the database name: the global form "/Europe/Stockholm" of
        // RFC 5545 §3.2.19, or a vendor's prefix ("/mozilla.org/20050126_1/Europe/Berlin").
        if (tzid->starts_with('/')) {
            for (auto slash = tzid->find('/'); slash != std::string_view::npos;
                 slash = tzid->find('/', slash + 1)) {
                if (const auto* zone = databaseZone(tzid->substr(slash + 1))) return ICSTimeZone::of(zone);
            }
        }
        if (const auto windows = windowsZoneIdentifier(*tzid)) {
            if (const auto* zone = databaseZone(*windows)) return ICSTimeZone::of(zone);
        }
    }
    if (parts.rawValue && text::trimmed(*parts.rawValue).ends_with('Z')) return ICSTimeZone::utc();
    return ICSTimeZone::of(systemZone);
}

// The database name ICU gives a Windows zone name ("W. Europe Standard Time" → "Europe/Berlin").
std::optional<std::string> windowsZoneIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 128) return std::nullopt;
    std::u16string windowsID;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // Windows names are ASCII
        windowsID += static_cast<char16_t>(c);
    }
    UChar result[128];
    UErrorCode status = U_ZERO_ERROR;
    const auto length =
        ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(windowsID.data()),
                                       static_cast<int32_t>(windowsID.size()), nullptr, result, 128, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128) return std::nullopt;
    std::string identifier;
    for (int32_t i = 0; i < length; ++i) identifier += static_cast<char>(result[i]);
    return identifier;
}

}  // namespace corvane::CalDAVCalendarParser
