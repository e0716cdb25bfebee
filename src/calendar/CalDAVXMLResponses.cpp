// The two multistatus replies of the CalDAV client, read with expat without namespace
// processing: element names arrive as written ("C:calendar-data", "cal:calendar-data") and
// prefixes are stripped or tolerated here. A reply that declares a DTD is refused: CalDAV
// never needs one, and entity declarations are how a reply would make the parser expand
// text without end or reach for outside files.
#include <expat.h>

#include <algorithm>
#include <memory>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "calendar/ICalendarText.hpp"
#include "core/common/Unicode.hpp"

namespace corvane::CalDAVCalendarParser {
namespace {

// Lets the unique_ptr in runParser free the parser on every way out, including the throws.
struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// `user` is the parser here, not the reader, because runParser calls XML_UseParserAsHandlerArg.
// XML_FALSE makes the stop final: XML_Parse then reports an error and runParser throws.
void refuseDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<XML_Parser>(user), XML_FALSE);
}

// Stops at the declaration of an entity, in the same way as refuseDoctype.
void refuseEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                  const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<XML_Parser>(user), XML_FALSE);
}

// Runs expat over `body` with the reader's callbacks; throws invalidResponse on any failure.
template <typename Reader>
void runParser(std::string_view body, Reader& reader) {
    // Checked on the body as received, before the repair below may copy it.
    if (body.size() > kLargestXMLReply) throw CalendarSyncError::invalidResponse();
    // Expat refuses a whole document for one ill-formed byte; a stray byte in one event must
    // not cost the others, so it becomes U+FFFD first.
    std::string repaired;
    // `repaired` is declared outside this block because `body` becomes a view of it and must stay
    // valid until XML_Parse returns. A valid body is parsed without a copy.
    if (!Unicode::isValidUTF8(body)) {
        repaired = Unicode::validUTF8(body);
        body = repaired;
    }
    // The encoding named here overrides the one in the document's XML declaration, which fits the
    // check above: the bytes are UTF-8 by now, whatever the reply claims.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw CalendarSyncError::invalidResponse();
    XML_Parser p = parser.get();
    // Expat's callbacks are plain C functions and the lambdas below can capture nothing, so the
    // reader travels as user data. It has to outlive the parse.
    XML_SetUserData(p, &reader);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(p, refuseDoctype);
    XML_SetEntityDeclHandler(p, refuseEntity);
    XML_UseParserAsHandlerArg(p);  // the DTD handlers get the parser; the others reach the reader below
    XML_SetElementHandler(
        p,
        [](void* user, const XML_Char* name, const XML_Char**) {
            static_cast<Reader*>(XML_GetUserData(static_cast<XML_Parser>(user)))->start(name);
        },
        [](void* user, const XML_Char* name) {
            static_cast<Reader*>(XML_GetUserData(static_cast<XML_Parser>(user)))->end(name);
        });
    // Expat may deliver one element's text in several pieces, and they are not null-terminated.
    // Hence the append with an explicit length; the readers clear the buffer at element
    // boundaries.
    XML_SetCharacterDataHandler(p, [](void* user, const XML_Char* text, int length) {
        static_cast<Reader*>(XML_GetUserData(static_cast<XML_Parser>(user)))
            ->currentText.append(text, static_cast<std::size_t>(length));
    });
    // XML_TRUE marks this as the last piece of input, so a reply cut off in the middle is an error
    // rather than a partial result.
    if (XML_Parse(p, body.data(), static_cast<int>(body.size()), XML_TRUE) != XML_STATUS_OK)
        throw CalendarSyncError::invalidResponse();
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size is compared first, because the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Collects the text of every calendar-data element, whatever its prefix.
struct CalendarDataReader {
    std::vector<std::string> calendarData;
    std::string currentText;

    void start(std::string_view) { currentText.clear(); }
    // Clearing at each start and end tag keeps the whitespace between elements out of the next
    // text. The name is lowercased first, so "C:Calendar-Data" counts too.
    void end(std::string_view name) {
        if (endsWith(text::lowercased(name), "calendar-data")) calendarData.push_back(std::move(currentText));
        currentText.clear();
    }
};

// Collects the calendar collections of a PROPFIND reply.
struct CalendarListReader {
    // When true, the first calendar with an id wins and later ones with that id are dropped.
    // parseCalendarCollections turns it off so that its caller sees them all.
    bool eachIDOnce = true;
    std::vector<CalendarInfo> calendars;
    std::string currentText;
    std::string responseHref;
    std::string displayName;
    bool isCalendarResource = false;
    // Normalized names of the elements now open, outermost first.
    std::vector<std::string> elementStack;

    void start(std::string_view name) {
        auto normalized = normalizedElementName(name);
        if (normalized == "response") {
            // What the previous response left must go, or a response without a displayname would
            // inherit its neighbour's.
            responseHref.clear();
            displayName.clear();
            isCalendarResource = false;
        } else if (normalized == "calendar" && std::find(elementStack.begin(), elementStack.end(),
                                                         "resourcetype") != elementStack.end()) {
            isCalendarResource = true;
        }
        // Pushed after the test above, so the stack there holds just the ancestors of the new
        // element.
        elementStack.push_back(std::move(normalized));
        currentText.clear();
    }

    void end(std::string_view name) {
        const auto normalized = normalizedElementName(name);
        const std::string value(text::trimmed(currentText));
        // The first non-empty href of a response is kept; one that comes later, say inside a
        // property, does not replace it.
        if (normalized == "href" && responseHref.empty()) {
            responseHref = value;
        } else if (normalized == "displayname") {
            displayName = value;
        } else if (normalized == "response") {
            // By the closing tag the href, the name and the resource type have been read, in
            // whatever order they came.
            appendCalendarIfNeeded();
        }
        if (!elementStack.empty()) elementStack.pop_back();
        currentText.clear();
    }

    // Skips a resource that is not a calendar and one whose href yields no id.
    void appendCalendarIfNeeded() {
        if (!isCalendarResource) return;
        auto id = calendarID(responseHref);
        if (id.empty()) return;
        const auto known = [&](const CalendarInfo& calendar) { return calendar.id == id; };
        if (eachIDOnce && std::any_of(calendars.begin(), calendars.end(), known)) return;
        // The id stands in for a missing display name. It has to be copied here, before the next
        // line moves it away.
        auto name = displayName.empty() ? id : displayName;
        calendars.push_back(CalendarInfo{std::move(id), std::move(name), responseHref});
    }
};

// The principal and calendar-home links of the first response; later responses (a server
// that answers Depth 0 with more) describe other resources.
struct ResourceLinksReader {
    ResourceLinks links;
    std::string currentText;
    std::vector<std::string> elementStack;
    // Counts the response elements opened so far; links are taken while it is at most 1.
    int responses = 0;

    bool inside(std::string_view name) const {
        return std::find(elementStack.begin(), elementStack.end(), name) != elementStack.end();
    }

    void start(std::string_view name) {
        auto normalized = normalizedElementName(name);
        if (normalized == "response") ++responses;
        if (responses <= 1 && normalized == "calendar" && inside("resourcetype")) links.isCalendar = true;
        elementStack.push_back(std::move(normalized));
        currentText.clear();
    }

    void end(std::string_view name) {
        // The href is still on the stack at this point, as are its ancestors, and these tell which
        // link it is. The first non-empty value for each link stays.
        if (responses <= 1 && normalizedElementName(name) == "href") {
            const std::string value(text::trimmed(currentText));
            if (inside("current-user-principal") && links.currentUserPrincipal.empty())
                links.currentUserPrincipal = value;
            else if (inside("calendar-home-set") && links.calendarHomeSet.empty())
                links.calendarHomeSet = value;
            else if (inside("principal-collection-set") && links.principalCollectionSet.empty())
                links.principalCollectionSet = value;
        }
        if (!elementStack.empty()) elementStack.pop_back();
        currentText.clear();
    }
};

// The name of the document's first element.
struct RootElementReader {
    std::string root;
    // Not used for the result, but runParser appends text to this member in whichever reader it is
    // given.
    std::string currentText;

    // Later elements find `root` filled and leave it alone.
    void start(std::string_view name) {
        if (root.empty()) root = normalizedElementName(name);
    }
    void end(std::string_view) { currentText.clear(); }
};

}  // namespace

// "C:calendar-data" and "CAL:Calendar-Data" both become "calendar-data"; a name without a prefix
// is just lowercased.
std::string normalizedElementName(std::string_view name) {
    std::string_view last = name;
    text::forEachPiece(name, ':', [&](std::string_view piece) { last = piece; });
    return text::lowercased(last);
}

// Uses the last path segment: "/cal/team%20a" gives "team a". A segment that cannot be decoded is
// returned as written, and an href without one gives an empty id, which the list reader skips.
std::string calendarID(std::string_view href) {
    std::string_view last;
    text::forEachPiece(href, '/', [&](std::string_view piece) { last = piece; });
    if (last.empty()) return {};
    return text::percentDecoded(last).value_or(std::string(last));
}

std::vector<CalendarEvent> parseEvents(std::string_view body, std::string_view fallbackCalendarName,
                                       CalendarEvent::Instant rangeStart, CalendarEvent::Instant rangeEnd,
                                       const date::time_zone* systemZone) {
    CalendarDataReader reader;
    runParser(body, reader);
    std::vector<CalendarEvent> result;
    for (const auto& calendar : reader.calendarData) {
        auto found = events(calendar, fallbackCalendarName, rangeStart, rangeEnd, systemZone);
        result.insert(result.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
    // The merged events come out in order of start; a stable sort leaves those with equal starts
    // in the order of the reply.
    std::stable_sort(result.begin(), result.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.startAt < b.startAt; });
    return result;
}

std::vector<CalendarInfo> parseCalendarList(std::string_view body) {
    CalendarListReader reader;
    runParser(body, reader);
    return std::move(reader.calendars);
}

std::vector<CalendarInfo> parseCalendarCollections(std::string_view body) {
    CalendarListReader reader{.eachIDOnce = false};
    runParser(body, reader);
    return std::move(reader.calendars);
}

ResourceLinks parseResourceLinks(std::string_view body) {
    ResourceLinksReader reader;
    runParser(body, reader);
    return std::move(reader.links);
}

// The whole body is parsed, not just its first tag, so a reply that starts with multistatus but is
// cut off or malformed gives false.
bool isMultistatus(std::string_view body) {
    RootElementReader reader;
    try {
        runParser(body, reader);
    } catch (const CalendarSyncError&) {
        return false;
    }
    return reader.root == "multistatus";
}

}  // namespace corvane::CalDAVCalendarParser
