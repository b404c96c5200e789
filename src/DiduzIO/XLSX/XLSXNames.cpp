// Defined names and document properties of the package reader.

#include <chrono>

#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "Platform/ClockTime.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using Severity = CompatibilityIssue::Severity;

namespace {

// "yyyy-mm-ddThh:mm:ss" followed by "Z" or "+hh:mm"/"-hh:mm", nothing else.
std::optional<std::chrono::system_clock::time_point> parseDate(std::string_view s) {
    // Reads exactly n decimal digits from a position. Signs, blanks and positions past the end
    // give no value, so the fields below need no bounds check of their own.
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        if (at + n > s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // Twenty characters is the shortest form, as in 2024-01-02T03:04:05Z. The length is tested
    // first because the separators are then read by index.
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
               se = digits(17, 2);
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute, so
    // 23:59:60 becomes 00:00:00 of the next day.
    if (!y || !mo || !d || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
    int offset = 0;
    const std::string_view zone = s.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = digits(20, 2), om = digits(23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The offset is kept in signed minutes and later subtracted to reach UTC: 12:00+02:00 has
        // offset 120 and gives 10:00.
        offset = (*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    // Rejects dates such as 30 February before the conversion to days, which would not refuse them
    // itself.
    if (!ymd.ok()) return std::nullopt;
    return Platform::clockTime(std::chrono::sys_days(ymd) + std::chrono::hours(*h) +
                               std::chrono::minutes(*mi - offset) + std::chrono::seconds(*se));
}

}  // namespace

// Splits a list at the commas outside apostrophes and reads each piece as a range, dropping the
// sheet name. 'A,B'!$A$1:$B$2,C!$D$4 gives two pieces. A doubled apostrophe within a name flips
// the flag twice and so changes nothing. Pieces that are no range are skipped, so the result may
// be empty.
std::vector<RangeRef> XLSXReader::areas(std::string_view text) {
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (char c : text) {
        if (c == '\'') quoted = !quoted;
        if (c == ',' && !quoted) pieces.emplace_back();
        else pieces.back() += c;
    }
    std::vector<RangeRef> out;
    for (const auto& p : pieces) {
        // The last exclamation mark is the separator, since a quoted sheet name may hold one
        // itself and the reference after it does not.
        const auto bang = p.rfind('!');
        const std::string_view ref = bang == std::string::npos ? std::string_view(p) : std::string_view(p).substr(bang + 1);
        if (auto r = RangeRef::fromA1(ref)) out.push_back(*r);
    }
    return out;
}

// Turns one name of the file into a print setting of its sheet or into a defined name of the
// workbook. A local name whose position is out of range, or whose sheet was not made, is dropped,
// and so are print names without a sheet.
void XLSXReader::applyName(const NameEntry& entry, const WorkbookPart& wb) {
    Sheet* scope = nullptr;
    if (entry.localSheet) {
        const auto i = *entry.localSheet;
        if (i < 0 || i >= static_cast<std::int64_t>(wb.sheets.size())) return;
        scope = wb.sheets[static_cast<std::size_t>(i)].sheet.get();
        if (!scope) return;
    }
    if (entry.name == "_xlnm.Print_Area") {
        if (!scope) return;
        const auto list = areas(entry.text);
        if (list.empty()) return;
        // The model holds one print area, so several are joined into their bounding box: A1:B2 and
        // D4:E5 become A1:E5.
        RangeRef box = list.front();
        for (const auto& r : list) box = box.unionWith(r);
        scope->meta().print.printArea = box;
        if (list.size() > 1)
            issues_.add(Severity::info, "Print area", "Multiple print areas were merged into their bounding range.",
                        scope->name());
        return;
    }
    if (entry.name == "_xlnm.Print_Titles") {
        if (!scope) return;
        for (const auto& r : areas(entry.text)) {
            // Full width marks repeated rows and full height repeated columns. A range covering
            // the whole grid counts as rows because that test comes first; a range that is neither
            // is ignored.
            if (r.c0 == 0 && r.c1 == Limits::maxCols - 1) scope->meta().print.repeatRows = IndexRange(r.r0, r.r1);
            else if (r.r0 == 0 && r.r1 == Limits::maxRows - 1) scope->meta().print.repeatCols = IndexRange(r.c0, r.c1);
        }
        return;
    }
    // Not kept as a name, because definedNamesXML makes it anew from the sheet's autoFilter.
    if (entry.name == "_xlnm._FilterDatabase") return;
    std::string formula;
    bool relative = false;
    // A formula that cannot be parsed is kept as the file's text and gets no base, since its
    // relative references are unknown.
    try {
        const Expr expr = FormulaCompat::parseFileFormula(entry.text);
        formula = expr.formulaText(FormulaSyntax::canonical);
        relative = hasRelativeReference(expr);
    } catch (const ParseError&) {
        formula = entry.text;
    }
    // The scope is stored as the sheet's id, which definedNamesXML turns back into a position on
    // saving.
    DefinedName name(entry.name, std::move(formula),
                     scope ? std::optional<std::int64_t>(scope->id()) : std::nullopt, entry.comment);
    name.hidden = entry.hidden;
    // The relative references of a name count from the cell A1 of the sheet that uses it ("Sheet1!$A1" is the
    // cell of column A in the using cell's row), as Excel, LibreOffice and Gnumeric write and read them.
    if (relative) name.base = CellRef(0, 0);
    workbook_->setDefinedName(std::move(name));
}

// Elements are matched by name without their prefix, and missing ones leave their field at its
// default. A date that parseDate refuses leaves the property empty and does not fail the read.
WorkbookProperties XLSXReader::readCoreProperties(std::span<const std::uint8_t> part, std::string_view name) {
    WorkbookProperties p;
    ClosureSAX handler;
    handler.textElements = {"title", "creator", "subject", "keywords", "description", "created", "modified"};
    handler.onEnd = [&p](std::string_view element, const std::string& text) {
        if (element == "title") p.title = text;
        else if (element == "creator") p.author = text;
        else if (element == "subject") p.subject = text;
        else if (element == "keywords") p.keywords = text;
        else if (element == "description") p.comments = text;
        else if (element == "created") p.created = parseDate(text);
        else if (element == "modified") p.modified = parseDate(text);
    };
    SAX::parse(part, name, true, handler);
    return p;
}

}  // namespace DiduzIO
