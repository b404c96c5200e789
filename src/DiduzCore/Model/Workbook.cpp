/*
 * Implements the workbook model: its document properties as JSON, its ordered list of sheets, its
 * defined names and the lookup of tables across sheets. Dates pass through a formatter and a
 * strict parser that share one text form, with microseconds as the finest step. A sheet has both a
 * position in the list, which shifts when sheets are inserted, and an id drawn from a growing
 * counter. Names limited to one sheet are keyed by that id, so cloning keeps ids and counter as
 * they are.
 */
#include "DiduzCore/Model/Workbook.hpp"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "Platform/ClockTime.hpp"

namespace DiduzCore {

// ---------------------------------------------------------------------------------------------
// WorkbookProperties
// ---------------------------------------------------------------------------------------------

namespace {

using Clock = std::chrono::system_clock;

// Writes the time in UTC with a "Z" ending, dropping anything finer than a microsecond.
std::string isoDate(Clock::time_point t) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day non-negative for times before 1970 as
    // well.
    auto us = floor<microseconds>(t);
    auto day = floor<days>(us);
    year_month_day ymd{day};
    hh_mm_ss<microseconds> hms{us - day};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    // A whole second gets no fraction at all; 250000 microseconds become "250000" and then ".25".
    // As the count is not zero here, at least one digit survives the trimming.
    if (auto f = hms.subseconds().count(); f != 0) {
        std::string frac = fmt::format("{:06}", f);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    return out + "Z";
}

// Reads exactly the given number of digits. On failure neither the position nor the output
// changes, so the output may be used only after a true result.
bool readInt(std::string_view s, size_t& pos, size_t digits, int& out) {
    if (pos + digits > s.size()) return false;
    for (size_t i = 0; i < digits; ++i)
        if (s[pos + i] < '0' || s[pos + i] > '9') return false;
    std::from_chars(s.data() + pos, s.data() + pos + digits, out);
    pos += digits;
    return true;
}

// Moves past the character only when it matches, so callers can try alternatives one after another
// at the same position.
bool expect(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

/// Internet date and time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
std::optional<Clock::time_point> parseISODate(std::string_view s) {
    using namespace std::chrono;
    size_t p = 0;
    int y, mo, d, h, mi, sec;
    if (!readInt(s, p, 4, y) || !expect(s, p, '-') || !readInt(s, p, 2, mo) || !expect(s, p, '-') ||
        !readInt(s, p, 2, d))
        return std::nullopt;
    if (!(expect(s, p, 'T') || expect(s, p, 't'))) return std::nullopt;
    if (!readInt(s, p, 2, h) || !expect(s, p, ':') || !readInt(s, p, 2, mi) || !expect(s, p, ':') ||
        !readInt(s, p, 2, sec))
        return std::nullopt;
    int64_t micros = 0;
    if (expect(s, p, '.')) {
        size_t start = p;
        // The weight of the first fraction digit in microseconds: ".25" gives 2 * 100000 + 5 *
        // 10000 = 250000. After six digits the weight reaches 0, so further digits are accepted
        // but add nothing.
        int64_t scale = 100000;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            micros += (s[p] - '0') * scale;
            scale /= 10;
            ++p;
        }
        // A point must be followed by at least one digit.
        if (p == start) return std::nullopt;
    }
    int offsetMinutes = 0;
    // The empty branch leaves the offset at zero. A text with neither this letter nor a signed
    // offset is refused, as its moment would be ambiguous.
    if (expect(s, p, 'Z') || expect(s, p, 'z')) {
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        int sign = s[p] == '-' ? -1 : 1;
        ++p;
        int oh, om;
        if (!readInt(s, p, 2, oh) || !expect(s, p, ':') || !readInt(s, p, 2, om)) return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    // Nothing may follow the zone.
    if (p != s.size()) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The calendar check refuses days such as 30 February. Second 60 is let through for leap
    // seconds and rolls over in the sum below, so 23:59:60 becomes midnight of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00, and 10:00 at -05:30 (offset
    // -330) is 15:30.
    auto tp =
        sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + microseconds{micros} - minutes{offsetMinutes};
    return Platform::clockTime(tp);
}

// Tells an absent date from a bad one: no member gives an empty result, while a text that does not
// parse is reported as corrupted data under the member's own path.
std::optional<Clock::time_point> optionalDate(const nlohmann::ordered_json& j, std::string_view key,
                                              std::string_view path) {
    const nlohmann::ordered_json* m = RecordJSON::optionalMember(j, key);
    if (!m) return std::nullopt;
    std::string text = RecordJSON::readString(*m, RecordJSON::child(path, key));
    if (auto t = parseISODate(text)) return t;
    RecordJSON::fail(DecodingError::Kind::dataCorrupted, RecordJSON::child(path, key),
                     "Expected date string to be ISO8601-formatted.");
}

}  // namespace

nlohmann::ordered_json WorkbookProperties::toJSON() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["title"] = title;
    j["author"] = author;
    j["subject"] = subject;
    j["keywords"] = keywords;
    j["comments"] = comments;
    // An unset date is left out instead of being written as null, and reading takes the missing
    // member as unset again.
    if (created) j["created"] = isoDate(*created);
    if (modified) j["modified"] = isoDate(*modified);
    return j;
}

WorkbookProperties WorkbookProperties::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    RecordJSON::requireObject(j, path);
    WorkbookProperties p;
    p.title = RecordJSON::stringMember(j, "title", path);
    p.author = RecordJSON::stringMember(j, "author", path);
    p.subject = RecordJSON::stringMember(j, "subject", path);
    p.keywords = RecordJSON::stringMember(j, "keywords", path);
    p.comments = RecordJSON::stringMember(j, "comments", path);
    p.created = optionalDate(j, "created", path);
    p.modified = optionalDate(j, "modified", path);
    return p;
}

void to_json(nlohmann::ordered_json& j, const WorkbookProperties& p) {
    j = p.toJSON();
}
void from_json(const nlohmann::ordered_json& j, WorkbookProperties& p) {
    p = WorkbookProperties::fromJSON(j);
}

// ---------------------------------------------------------------------------------------------
// Sheets
// ---------------------------------------------------------------------------------------------

namespace {
/// Default sheet names are this word followed by a number ("Sheet1").
constexpr std::string_view kDefaultSheetBase = "Sheet";
}  // namespace

// Sheets get consecutive ids in the order of the names given.
Workbook::Workbook(const std::vector<std::string>& sheetNames) {
    for (const std::string& name : sheetNames)
        sheets.push_back(std::make_shared<Sheet>(nextSheetID_++, name));
}

// A given name is used as it stands; without one, a free default name is generated. The new sheet
// goes in front of the one now at the requested position.
SheetPtr Workbook::addSheet(std::optional<std::string> name, std::optional<int64_t> at) {
    const int64_t id = nextSheetID_;
    std::string chosen = name ? std::move(*name) : uniqueSheetName(kDefaultSheetBase);
    auto sheet = std::make_shared<Sheet>(id, std::move(chosen));
    // The counter advances only once the sheet exists, so a throwing constructor uses up no id.
    ++nextSheetID_;
    const auto n = static_cast<int64_t>(sheets.size());
    // A position equal to the sheet count is valid and means the end; a negative or larger one
    // also appends instead of failing.
    if (at && *at >= 0 && *at <= n)
        sheets.insert(sheets.begin() + *at, sheet);
    else
        sheets.push_back(sheet);
    return sheet;
}

// Returns the position of the first sheet whose name matches under namesMatch, the same rule that
// decides whether a generated name is free.
std::optional<int64_t> Workbook::sheetIndex(std::string_view name) const {
    for (size_t i = 0; i < sheets.size(); ++i)
        if (namesMatch(sheets[i]->name(), name)) return static_cast<int64_t>(i);
    return std::nullopt;
}

std::optional<int64_t> Workbook::sheetIndex(int64_t id) const {
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i]->id() == id) return static_cast<int64_t>(i);
    return std::nullopt;
}

SheetPtr Workbook::sheet(std::string_view name) const {
    if (auto i = sheetIndex(name)) return sheets[static_cast<size_t>(*i)];
    return nullptr;
}

// An apostrophe is refused only at either end, so "Bob's" passes. The empty test must come first,
// because front() and back() need a character. The limit of 31 counts user characters, not bytes.
bool Workbook::isValidSheetName(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '\'' || name.back() == '\'') return false;
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos) return false;
    return userCharacterCount(name) <= 31;
}

// Starts at the sheet count plus one and counts up past names in use: with two sheets it tries
// "Sheet3" first, then "Sheet4" if that is taken.
std::string Workbook::uniqueSheetName(std::string_view base) const {
    for (int64_t n = static_cast<int64_t>(sheets.size()) + 1;; ++n) {
        std::string candidate = fmt::format("{}{}", base, n);
        if (!sheetIndex(std::string_view(candidate))) return candidate;
    }
}

std::shared_ptr<Workbook> Workbook::clone() const {
    auto copy = std::make_shared<Workbook>();
    copy->names = names;
    copy->styles = styles;
    copy->date1904 = date1904;
    copy->properties = properties;
    copy->activeSheet = activeSheet;
    copy->defaultFontName = defaultFontName;
    copy->defaultFontSize = defaultFontSize;
    copy->attachments = attachments;
    copy->protection = protection;
    // Copied along with the sheet ids below, so that sheets added to the copy cannot reuse an id
    // and keys of sheet-scoped names still point to the right sheet.
    copy->nextSheetID_ = nextSheetID_;
    for (const SheetPtr& source : sheets) {
        // A new Sheet object is needed, since sharing the pointer would let a change in one
        // workbook show in the other.
        auto sheet = std::make_shared<Sheet>(source->id(), source->name());
        sheet->data.meta = source->meta();
        // Storage without formulas is shared copy-on-write; every formula cell gets a fresh, dirty
        // record with the cached value and spill of the source record.
        sheet->data.cells = source->cells().copyReplacingFormulas([](const Formula& f) {
            FormulaPtr fresh = makeFormula(f.expr());
            fresh->value = f.value;
            fresh->spill = f.spill;
            fresh->keepsStoredValue = f.keepsStoredValue;
            fresh->fillsArea = f.fillsArea;
            return fresh;
        });
        copy->sheets.push_back(std::move(sheet));
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Defined names and tables
// ---------------------------------------------------------------------------------------------

std::string Workbook::nameKey(std::string_view name, std::optional<int64_t> scopeSheetID) {
    return DefinedName::key(name, scopeSheetID);
}

// A name with the same key, that is in the same scope, is replaced.
void Workbook::setDefinedName(DefinedName name) {
    std::string key = name.key();
    names.insert_or_assign(std::move(key), std::move(name));
}

std::optional<DefinedName> Workbook::definedName(std::string_view name,
                                                 std::optional<int64_t> sheetID) const {
    if (const DefinedName* found = findDefinedName(*this, name, sheetID)) return *found;
    return std::nullopt;
}

// A name scoped to the given sheet hides a workbook-wide one of the same name; without a sheet
// only workbook-wide names are searched. The result points into the workbook's own names, so it
// must not be kept once that entry is removed.
const DefinedName* findDefinedName(const Workbook& workbook, std::string_view name, std::optional<int64_t> sheetID) {
    const auto& names = workbook.names;
    if (names.empty()) return nullptr;
    // The upper-case name is made once for both keys (see nameKey).
    std::string key = upperCaseName(name);
    // A sheet-scoped key begins with its sheet's id (a digit or '-'), below every letter, '_' and '\\' a
    // workbook-wide name begins with: when even the smallest key begins above '9', no name is scoped.
    const std::string& smallest = names.begin()->first;
    // This test only saves a lookup and never changes the result. The unsigned cast matters for
    // names beginning with a non-ASCII letter: as signed chars their bytes could be negative and
    // would look smaller than '9'.
    if (sheetID && (smallest.empty() || static_cast<unsigned char>(smallest.front()) <= '9')) {
        if (auto it = names.find(scopedNameKey(*sheetID, key)); it != names.end()) return &it->second;
    }
    if (auto it = names.find(key); it != names.end()) return &it->second;
    return nullptr;
}

// Removes from exactly the scope given, without the fallback to workbook-wide names that lookup
// has. A name that is not there is ignored.
void Workbook::removeDefinedName(std::string_view name, std::optional<int64_t> sheetID) {
    names.erase(nameKey(name, sheetID));
}

// Searches sheets in list order and returns a copy of the first match together with the sheet's
// position, not its id.
std::optional<WorkbookTable> Workbook::table(std::string_view name) const {
    for (size_t i = 0; i < sheets.size(); ++i)
        if (auto t = sheets[i]->table(name)) return WorkbookTable{static_cast<int64_t>(i), std::move(*t)};
    return std::nullopt;
}

// One more than the largest table id on any sheet, so gaps are not filled: ids 2 and 7 give 8. The
// flag lets the first id count even when it is below zero, and a workbook without tables starts at
// 1.
int64_t Workbook::nextTableID() const {
    int64_t largest = 0;
    bool any = false;
    for (const SheetPtr& sheet : sheets)
        for (const TableDef& t : sheet->meta().tables) {
            largest = any ? std::max<int64_t>(largest, t.id) : t.id;
            any = true;
        }
    return any ? largest + 1 : 1;
}

}  // namespace DiduzCore
