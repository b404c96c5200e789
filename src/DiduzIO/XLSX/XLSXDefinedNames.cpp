// Defined names and document properties of the package writer.

#include <algorithm>
#include <chrono>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::asciiLower;
using XLSXDetail::firstScalars;

namespace {

// Floors the time to whole seconds and then to whole days, so the remainder that becomes the clock
// time is never negative, even before 1970. Half a second before the epoch floors to -1 s and day
// -1, which prints as 1969-12-31T23:59:59Z. No time zone is applied, which is what the closing Z
// states.
std::string isoDate(std::chrono::system_clock::time_point t) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(t);
    const auto days = std::chrono::floor<std::chrono::days>(secs);
    const std::chrono::year_month_day ymd(days);
    const std::chrono::hh_mm_ss hms(secs - days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buf;
}

// One definedName element waiting to be sorted and written. The text is already in the file's
// formula syntax but not yet escaped for XML.
struct NameOut {
    std::string name;
    // Zero-based position of the sheet in workbook.sheets, not its id; empty for a name of the
    // whole workbook.
    std::optional<std::int64_t> local;
    bool hidden = false;
    std::optional<std::string> comment;
    std::string text;
};

}  // namespace

// Rewrites a name's formula from its own base cell to A1 by moving the relative parts back by the
// base's row and column. With base row 2, column 1, a relative reference to row 5, column 1
// becomes row 3, column 0; absolute parts stay. A name with no base, or with base A1, is returned
// as it is. The caller may pass null for wraps; otherwise it is cleared first, so that it holds an
// answer on each early return too.
std::string XLSXWriter::fromA1(const DefinedName& name, bool* wraps) {
    if (wraps) *wraps = false;
    if (!name.base || (name.base->row == 0 && name.base->col == 0)) return name.formula;
    // Excel's relative names count from the cell A1 of the sheet in use: the name is written as it reads
    // there.
    Expr expr;
    try {
        expr = FormulaParser::parse(name.formula, FormulaSyntax::canonical);
    } catch (const ParseError&) {
        // A formula that cannot be parsed cannot be moved either, so its text goes out unchanged
        // and wraps stays false.
        return name.formula;
    }
    if (wraps) {
        // Looks for relative parts that lie before the base and would get a negative index when
        // moved. With the base in row 4, a relative row 1 gives 1 - 4 = -3 and sets wraps; an
        // absolute row 1 does not, since it is not moved.
        expr.walk([&](const Expr& node) {
            const auto before = [&](const CellAddr& a, bool rows, bool cols) {
                return (rows && !a.absRow && a.row < name.base->row) ||
                       (cols && !a.absCol && a.col < name.base->col);
            };
            if (const auto* c = node.getIf<Expr::Cell>())
                *wraps = *wraps || before(c->addr, true, true);
            else if (const auto* r = node.getIf<Expr::Range>()) {
                // A range of whole columns is compared by column only and one of whole rows by row
                // only, because the other axis spans the grid and says nothing about the base.
                const bool rows = r->range.kind != RangeKind::columns,
                           cols = r->range.kind != RangeKind::rows;
                *wraps = *wraps || before(r->range.a, rows, cols) || before(r->range.b, rows, cols);
            }
        });
    }
    return movedRelative(expr, -name.base->row, -name.base->col).formulaText();
}

// Gathers the workbook's own names and the built-in ones derived from each sheet's settings, sorts
// them together and writes them. With nothing to write the result is an empty string, not an empty
// element.
std::string XLSXWriter::definedNamesXML(const Workbook& workbook) {
    std::vector<NameOut> entries;
    for (const auto& [key, dn] : workbook.names) {
        std::optional<std::int64_t> local;
        if (dn.scopeSheetID) {
            // The model keeps a sheet id while the file wants a position, so the id is looked up
            // here. A name whose sheet no longer exists is left out.
            local = workbook.sheetIndex(*dn.scopeSheetID);
            if (!local) continue;
        }
        // XLSXPreflight::check makes this test and the next one to report the names left out, so a
        // change here needs the same change there.
        if (!isValidDefinedName(dn.name) && !dn.name.starts_with("_xlnm.")) continue;
        if (!isDefinedNameFormula(dn.formula)) continue;
        entries.push_back(
            {dn.name, local, dn.hidden, dn.comment, FormulaCompat::fileTextFromCanonical(fromA1(dn))});
    }
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const Sheet& sheet = *workbook.sheets[i];
        const auto& meta = sheet.meta();
        const std::string prefix = FormulaPrinter::quoteSheet(sheet.name()) + "!";
        const auto local = static_cast<std::int64_t>(i);
        // Rejects negative, reversed and too large ranges: rows 5 to 4 fail on r1 >= r0, and a
        // last row equal to Limits::maxRows is already one too far.
        auto inGrid = [](const RangeRef& r) {
            return r.r0 >= 0 && r.c0 >= 0 && r.r1 >= r.r0 && r.c1 >= r.c0 && r.r1 < Limits::maxRows && r.c1 < Limits::maxCols;
        };
        if (meta.print.printArea && inGrid(*meta.print.printArea))
            entries.push_back({"_xlnm.Print_Area", local, false, std::nullopt, prefix + ExcelLimits::absolute(*meta.print.printArea)});
        std::vector<std::string> pieces;
        // Columns come before rows in the list of titles. Bounds are zero-based and inclusive, so
        // repeated rows 0 to 1 are written as $1:$2 after the sheet prefix.
        if (const auto& c = meta.print.repeatCols)
            pieces.push_back(prefix + "$" + A1::columnName(c->lowerBound) + ":$" + A1::columnName(c->upperBound));
        if (const auto& r = meta.print.repeatRows)
            pieces.push_back(prefix + "$" + std::to_string(r->lowerBound + 1) + ":$" + std::to_string(r->upperBound + 1));
        if (!pieces.empty()) {
            std::string text = pieces[0];
            for (std::size_t k = 1; k < pieces.size(); ++k) text += "," + pieces[k];
            entries.push_back({"_xlnm.Print_Titles", local, false, std::nullopt, text});
        }
        if (meta.autoFilter && inGrid(*meta.autoFilter)) {
            const auto kept = Preflight::tables(meta.tables).kept;
            // Only tables that will be written can displace the sheet's filter; one that
            // Preflight::tables drops does not count. Report::tables reports the displaced filter
            // by the same test.
            if (std::none_of(kept.begin(), kept.end(), [&](const TableDef& t) { return t.range.intersects(*meta.autoFilter); }))
                entries.push_back({"_xlnm._FilterDatabase", local, true, std::nullopt, prefix + ExcelLimits::absolute(*meta.autoFilter)});
        }
    }
    if (entries.empty()) return {};
    // Orders by name without regard to ASCII case, then by sheet. A name of the whole workbook
    // counts as -1 and so comes before the same name on sheet 0.
    std::stable_sort(entries.begin(), entries.end(), [](const NameOut& a, const NameOut& b) {
        const auto la = asciiLower(a.name), lb = asciiLower(b.name);
        if (la != lb) return la < lb;
        return a.local.value_or(-1) < b.local.value_or(-1);
    });
    std::string s = "<definedNames>";
    for (const auto& e : entries) {
        s += "<definedName name=\"" + XMLText::escape(e.name) + "\"";
        // The comment is cut before it is escaped: the limit then counts real characters, and the
        // cut cannot fall inside an entity such as &amp;.
        if (e.comment && !e.comment->empty()) s += " comment=\"" + XMLText::escape(firstScalars(*e.comment, 255)) + "\"";
        if (e.local) s += " localSheetId=\"" + std::to_string(*e.local) + "\"";
        if (e.hidden) s += " hidden=\"1\"";
        s += ">" + XMLText::escape(e.text) + "</definedName>";
    }
    return s + "</definedNames>";
}

// Writes the properties that readCoreProperties reads back: author as creator, comments as
// description. Absent dates and empty texts get no element.
std::string XLSXWriter::coreXML(const WorkbookProperties& p) {
    std::string s(OPC::declaration);
    s += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    // The tag is inserted as it stands, so it must be a literal XML name; only the text is
    // escaped.
    auto element = [&s](const char* tag, const std::string& text) {
        if (text.empty()) return;
        s += std::string("<") + tag + ">" + XMLText::escape(text) + "</" + tag + ">";
    };
    element("dc:title", p.title);
    element("dc:subject", p.subject);
    element("dc:creator", p.author);
    element("cp:keywords", p.keywords);
    element("dc:description", p.comments);
    if (p.created) s += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + isoDate(*p.created) + "</dcterms:created>";
    if (p.modified) s += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + isoDate(*p.modified) + "</dcterms:modified>";
    return s + "</cp:coreProperties>";
}

// The sheet count appears twice, as the number beside the Worksheets heading and as the size of
// the title vector. Both must equal the number of titles the loop below writes, so all three come
// from workbook.sheets.
std::string XLSXWriter::appXML(const Workbook& workbook, const SaveOptions& options) {
    const std::string n = std::to_string(workbook.sheets.size());
    std::string s(OPC::declaration);
    s += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Application>" +
         XMLText::escape(options.applicationName) +
         "</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" "
         "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>" +
         n + "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" + n +
         "\" baseType=\"lpstr\">";
    for (const auto& sheet : workbook.sheets) s += "<vt:lpstr>" + XMLText::escape(sheet->name()) + "</vt:lpstr>";
    return s + "</vt:vector></TitlesOfParts><AppVersion>16.0300</AppVersion></Properties>";
}

}  // namespace DiduzIO
