// Table parts: one TableDef each, written from the sheet being saved and read back.

#include <set>

#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/Tables.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO {

using namespace DiduzCore;

namespace {

// The set is built on first use and then shared. Its members can go into XML unescaped, so
// tableXML writes a stored function only if it is found here.
const std::set<std::string, std::less<>>& totalsFunctions() {
    static const std::set<std::string, std::less<>> names = {"sum", "average", "count", "countNums", "max",
                                                             "min", "stdDev",  "var",   "custom"};
    return names;
}

}  // namespace

// Builds the part as one string in document order; the table start tag stays open until the totals
// attribute closes it. Column names come from Preflight, while functions and formulas come from
// the stored columns and totals labels from the sheet's cells.
std::string WorksheetWriter::tableXML(const TableDef& t) const {
    std::string s(OPC::declaration);
    s += "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"" + std::to_string(t.id) +
         "\" name=\"" + XMLText::escape(t.name) + "\" displayName=\"" + XMLText::escape(t.name) + "\" ref=\"" +
         t.range.a1() + "\"";
    if (!t.hasHeader) s += " headerRowCount=\"0\"";
    s += t.hasTotals ? " totalsRowCount=\"1\">" : " totalsRowShown=\"0\">";
    // The filter range leaves out the totals row: a table over A1:C10 with totals gets a filter
    // over A1:C9. Without a header row no filter is written.
    if (t.hasHeader && t.autoFilter)
        s += "<autoFilter ref=\"" + RangeRef(t.range.r0, t.range.c0, t.range.r1 - (t.hasTotals ? 1 : 0), t.range.c1).a1() + "\"/>";
    const auto names = Preflight::tableColumnNames(t, sheet_).names;
    s += "<tableColumns count=\"" + std::to_string(names.size()) + "\">";
    for (std::size_t i = 0; i < names.size(); ++i) {
        s += "<tableColumn id=\"" + std::to_string(i + 1) + "\" name=\"" + XMLText::ooxmlAttribute(names[i]) + "\"";
        // There can be more names than stored columns, so a column past the stored ones is written
        // with its id and name alone.
        const TableColumn* stored = i < t.columns.size() ? &t.columns[i] : nullptr;
        if (stored && t.hasTotals) {
            if (stored->totalsFunction && totalsFunctions().contains(*stored->totalsFunction)) {
                s += " totalsRowFunction=\"" + *stored->totalsFunction + "\"";
            } else {
                // Without a listed function, the label is taken from the cell in the table's last
                // row under this column, and only if it holds non-empty text.
                const Value label = sheet_.value(t.range.r1, t.range.c0 + static_cast<std::int64_t>(i));
                if (label.isText() && !label.textView().empty())
                    s += " totalsRowLabel=\"" + XMLText::escape(label.textView()) + "\"";
            }
        }
        if (stored && stored->calculatedFormula && !stored->calculatedFormula->empty())
            s += "><calculatedColumnFormula>" + XMLText::escape(FormulaCompat::fileTextFromCanonical(*stored->calculatedFormula)) +
                 "</calculatedColumnFormula></tableColumn>";
        else
            s += "/>";
    }
    s += "</tableColumns>";
    if (t.styleName)
        s += "<tableStyleInfo name=\"" + XMLText::escape(*t.styleName) +
             "\" showFirstColumn=\"0\" showLastColumn=\"0\" showRowStripes=\"" + (t.showRowStripes ? "1" : "0") +
             "\" showColumnStripes=\"0\"/>";
    return s + "</table>";
}

namespace XLSXDetail {

bool isFilterCriterion(std::string_view element) {
    return element == "filters" || element == "customFilters" || element == "top10" || element == "dynamicFilter" ||
           element == "colorFilter" || element == "iconFilter";
}

// Collects the table through SAX callbacks and settles its columns and filter after the parse.
// Returns null when no table element has a readable ref.
std::optional<TablePart> readTable(std::span<const std::uint8_t> part, std::string_view name) {
    std::optional<TableDef> table;
    bool filter = false, criteria = false;
    int filterDepth = 0;
    ClosureSAX h;
    h.textElements = {"calculatedColumnFormula"};
    h.onStart = [&](std::string_view element, const XMLAttributes& a) {
        if (element == "table") {
            const auto ref = RangeRef::fromA1(a.value("ref"));
            // Leaving the table unset makes the column, style and formula handling below skip
            // everything that follows.
            if (!ref) return;
            TableDef t;
            t.range = *ref;
            t.id = parseInt(a.value("id")).value_or(1);
            if (auto d = a.find("displayName")) t.name = std::string(*d);
            else if (auto n = a.find("name")) t.name = std::string(*n);
            else t.name = "Table";
            if (auto h = a.find("headerRowCount")) {
                const auto v = parseInt(*h);
                // An unreadable count still means a header; only a number of zero or less removes
                // it. For totals the reverse holds: they need a readable number above zero.
                t.hasHeader = !v || *v > 0;
            }
            const auto totals = parseInt(a.value("totalsRowCount"));
            t.hasTotals = totals && *totals > 0;
            // Clears any default style, so that a table without a tableStyleInfo name ends up with
            // none.
            t.styleName.reset();
            table = std::move(t);
        } else if (element == "autoFilter") {
            filter = true;
            // The depth tells whether the parser is inside an autoFilter, since criterion elements
            // count only there.
            ++filterDepth;
        } else if (filterDepth > 0 && isFilterCriterion(element)) {
            criteria = true;
        } else if (element == "tableColumn" && table) {
            TableColumn c;
            const auto n = a.find("name");
            // A column without a name is named by its position: the third one becomes Column3, as
            // two are stored before it.
            c.name = XMLText::ooxmlUnescape(n ? *n : "Column" + std::to_string(table->columns.size() + 1));
            if (auto f = a.find("totalsRowFunction")) c.totalsFunction = std::string(*f);
            table->columns.push_back(std::move(c));
        } else if (element == "tableStyleInfo" && table) {
            if (auto n = a.find("name")) table->styleName = std::string(*n);
            table->showRowStripes = isTrue(a.value("showRowStripes"));
        }
    };
    h.onEnd = [&](std::string_view element, const std::string& text) {
        if (element == "autoFilter" && filterDepth > 0) --filterDepth;
        if (element != "calculatedColumnFormula" || !table || table->columns.empty()) return;
        // The formula's end tag comes before that of its column, so the last column added is the
        // one it belongs to.
        table->columns.back().calculatedFormula = FormulaCompat::canonicalText(text);
    };
    SAX::parse(part, name, true, h);
    if (!table) return std::nullopt;
    // The range decides the number of columns. For a ref of A1:D5 with two columns listed, Column3
    // and Column4 are added; with six listed, the last two are dropped.
    const auto width = static_cast<std::size_t>(table->range.cols());
    while (table->columns.size() < width) table->columns.emplace_back("Column" + std::to_string(table->columns.size() + 1));
    table->columns.resize(width);
    table->autoFilter = filter;
    return TablePart{std::move(*table), filter && criteria};
}

}  // namespace XLSXDetail

}  // namespace DiduzIO
