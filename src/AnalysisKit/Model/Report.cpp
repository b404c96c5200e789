/*
 * Builds the tables, metrics and results that tools report, and decides how each number in a table
 * is shown. A ReportTable holds values plus optional formats per cell, row and column;
 * ResolvedFormats settles what the automatic ones mean by looking at the other numbers in the same
 * column and row. The column scan can be done ahead with takeColumnFacts, which ResolvedFormats
 * reuses as long as hasColumnFacts accepts it. Rows are scanned on demand, when a cell's format
 * depends on them.
 */
#include "AnalysisKit/Model/Report.hpp"

#include <cmath>

namespace AnalysisKit {

// The pointer form of dynamic_cast yields null on a mismatch, so each known type is tried in turn
// and other exceptions fall back to what().
std::string ToolError::describe(const std::exception& error) {
    if (auto* t = dynamic_cast<const ToolError*>(&error)) return t->message();
    if (auto* s = dynamic_cast<const Statistics::StatError*>(&error)) return s->description();
    return error.what();
}

// NaN and infinities are stored as blank, which display later turns into a dash.
Metric Metric::number(std::string label, double x, CellFormat format, std::optional<std::string> detail) {
    return {std::move(label), std::isfinite(x) ? Value::num(x) : Value::blank(), std::move(format), std::move(detail)};
}

Metric Metric::text(std::string label, std::string text, std::optional<std::string> detail) {
    return {std::move(label), Value::text(text), CellFormat{}, std::move(detail)};
}

// Fractional degrees of freedom keep two decimals: 12 takes the integer format, 12.5 reads as
// "12.50" in an English locale.
Metric Metric::degreesOfFreedom(std::string label, double df) {
    return number(std::move(label), df, std::trunc(df) == df ? CellFormat::integerFormat() : CellFormat::fixed(2));
}

// A blank value returns before the detail is added, so a missing p-value shows the dash alone,
// without its description.
std::string Metric::display(std::string_view locale) const {
    if (value.isBlank()) return std::string(Fmt::dash);
    std::string out = Fmt::text(value, format, locale);
    if (detail) out += " " + *detail;
    return out;
}

namespace {
// Pads short rows to the widest one. ResolvedFormats::at indexes a row with a column checked only
// against columnCount, so rows of unequal length would break it.
void rectangular(std::vector<std::vector<Value>>& rows) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    for (auto& r : rows) r.resize(width);
}
// Whether a finite x is an integer, without a call into the maths library (this runs for every cell of
// a result table): from 2^52 on every double is one, below it the conversion truncates exactly.
bool whole(double x) {
    // The magnitude test must come before the cast, since converting a double outside the range of
    // int64 is undefined. For 3.7 the cast gives 3, which differs, so it is not whole.
    return std::isfinite(x) && (std::fabs(x) >= 0x1p52 || static_cast<double>(static_cast<std::int64_t>(x)) == x);
}
bool isWholeNumber(const Value& v) { return v.isNumber() && whole(v.asNumber()); }
}  // namespace

ReportTable::ReportTable(std::optional<std::string> title_, std::vector<std::vector<Value>> rows_, std::int64_t headerRows_,
                         bool headerColumn_, std::map<std::int64_t, CellFormat> columnFormats_,
                         std::map<std::int64_t, CellFormat> rowFormats_, std::optional<std::string> note_)
    : title(std::move(title_)), rows(std::move(rows_)), headerRows(headerRows_), headerColumn(headerColumn_),
      columnFormats(std::move(columnFormats_)), rowFormats(std::move(rowFormats_)), note(std::move(note_)) {
    rectangular(rows);
}

ReportTable ReportTable::fromReport(std::optional<std::string> title, const Statistics::TableReport& report,
                                    std::int64_t headerRows) {
    return ReportTable(std::move(title), report.table(), headerRows, true);
}

// Formats are tied to row indexes, so the rows have to be appended in step with them.
ReportTable ReportTable::keyValue(std::optional<std::string> title, std::optional<std::pair<std::string, std::string>> header,
                                  const std::vector<Entry>& entries, std::optional<std::string> note) {
    ReportTable t;
    t.title = std::move(title);
    t.headerColumn = true;
    t.note = std::move(note);
    if (header) {
        t.rows.push_back({Value::text(header->first), Value::text(header->second)});
        t.headerRows = 1;
    }
    for (const auto& e : entries) {
        // rowCount is read before the push, so it is the index of the row about to be added: with
        // a header the first entry is row 1, without one row 0.
        t.rowFormats[t.rowCount()] = e.format;
        t.rows.push_back({Value::text(e.label), e.value});
    }
    rectangular(t.rows);
    return t;
}

// The most specific entry wins: cell, then row, then column. An automatic entry also ends the
// search, so an automatic row hides a column's fixed format. The scans in columnLines and rowLine
// repeat this precedence and must change together with it.
CellFormat ReportTable::format(std::int64_t row, std::int64_t col) const {
    if (auto it = cellFormats.find({row, col}); it != cellFormats.end()) return it->second;
    if (auto it = rowFormats.find(row); it != rowFormats.end()) return it->second;
    if (auto it = columnFormats.find(col); it != columnFormats.end()) return it->second;
    return {};
}

// Call this once rows and formats are final. The recorded sizes identify the table's shape, not
// its contents, so a value or format replaced in place calls for taking the facts again.
void ReportTable::takeColumnFacts() {
    ColumnFacts facts;
    facts.lines = std::make_shared<const std::vector<ColumnFacts::Line>>(ResolvedFormats::columnLines(*this));
    facts.rows = rowCount();
    facts.columns = columnCount();
    facts.rowFormats = rowFormats.size();
    facts.columnFormats = columnFormats.size();
    facts.cellFormats = cellFormats.size();
    columnFacts = std::move(facts);
}

// The null test on lines comes first because the last condition dereferences it.
bool ReportTable::hasColumnFacts() const {
    const ColumnFacts& f = columnFacts;
    return f.lines && f.rows == rowCount() && f.columns == columnCount() && f.rowFormats == rowFormats.size() &&
           f.columnFormats == columnFormats.size() && f.cellFormats == cellFormats.size() &&
           f.lines->size() == static_cast<std::size_t>(columnCount());
}

// Columns are settled here, from the stored facts or by a fresh scan; rows only get empty slots
// that rowLine fills when asked.
ResolvedFormats::ResolvedFormats(const ReportTable& table) : table_(table), columnAuto_(automaticColumns(table)) {
    rows_.resize(static_cast<std::size_t>(table.rowCount()));
    rowsTaken_.assign(rows_.size(), 0);
    cols_ = table.hasColumnFacts() ? table.columnFacts.lines
                                   : std::make_shared<const std::vector<Line>>(columnLines(table));
}

// A column without an entry counts as automatic. Entries for columns outside the table are
// ignored, and the sign is checked before the cast, which would turn a negative key into a huge
// index.
std::vector<char> ResolvedFormats::automaticColumns(const ReportTable& table) {
    const auto width = static_cast<std::size_t>(table.columnCount());
    std::vector<char> columnAuto(width, 1);
    for (const auto& [c, f] : table.columnFormats)
        if (c >= 0 && static_cast<std::size_t>(c) < width) columnAuto[static_cast<std::size_t>(c)] = f.isAuto();
    return columnAuto;
}

std::vector<ResolvedFormats::Line> ResolvedFormats::columnLines(const ReportTable& table) {
    const std::vector<char> columnAuto = automaticColumns(table);
    const std::int64_t first = table.headerRows, end = table.rowCount();
    const std::size_t width = columnAuto.size();
    std::vector<Line> lines(width);
    // The columns still open: a column's answer is settled by two automatic numbers and a fraction.
    std::vector<std::size_t> open(width);
    for (std::size_t c = 0; c < width; ++c) open[c] = c;
    const bool cellFormats = !table.cellFormats.empty();
    for (std::int64_t r = std::max<std::int64_t>(first, 0); r < end && !open.empty(); ++r) {
        const auto& row = table.rows[static_cast<std::size_t>(r)];
        const auto rowFormat = table.rowFormats.find(r);
        const bool rowHas = rowFormat != table.rowFormats.end();
        const bool rowAuto = rowHas && rowFormat->second.isAuto();
        std::size_t kept = 0;
        for (const std::size_t c : open) {
            // Texts, blanks and numbers with an explicit format do not count, but their column
            // stays open for later rows.
            if (c < row.size() && row[c].isNumber()) {
                bool automatic = rowHas ? rowAuto : columnAuto[c] != 0;
                if (cellFormats)
                    if (auto it = table.cellFormats.find({r, static_cast<std::int64_t>(c)}); it != table.cellFormats.end())
                        automatic = it->second.isAuto();
                if (automatic) {
                    Line& line = lines[c];
                    ++line.count;
                    line.allWhole = line.allWhole && whole(row[c].asNumber());
                    if (line.count >= 2 && !line.allWhole) continue;  // settled
                }
            }
            // Compacts the list in place: kept never passes the position being read, so no unread
            // entry is overwritten. The resize waits until the loop is over because it would
            // disturb the iteration.
            open[kept++] = c;
        }
        open.resize(kept);
    }
    return lines;
}

// The row counterpart of columnLines, computed on first use and remembered in rows_. The caller
// must pass a row inside the table, as at does. Although const, it writes to the cache without a
// lock, so threads must not share one object unguarded.
const ResolvedFormats::Line& ResolvedFormats::rowLine(std::int64_t r) const {
    const auto at = static_cast<std::size_t>(r);
    // Header rows are never scanned and return their untouched slot.
    if (rowsTaken_[at] || r < table_.headerRows) return rows_[at];
    rowsTaken_[at] = 1;
    const auto& row = table_.rows[at];
    const auto rowFormat = table_.rowFormats.find(r);
    const bool rowHas = rowFormat != table_.rowFormats.end();
    const bool rowAuto = rowHas && rowFormat->second.isAuto();
    Line& line = rows_[at];
    for (std::size_t c = 0; c < row.size() && c < columnAuto_.size(); ++c) {
        if (!row[c].isNumber()) continue;
        bool automatic = rowHas ? rowAuto : columnAuto_[c] != 0;
        if (auto it = table_.cellFormats.find({r, static_cast<std::int64_t>(c)}); it != table_.cellFormats.end())
            automatic = it->second.isAuto();
        if (!automatic) continue;
        ++line.count;
        line.allWhole = line.allWhole && whole(row[c].asNumber());
    }
    return line;
}

// Gives a whole number decimals when its neighbours have them. In a column of 12 and 3.5, with no
// other numbers in the rows, 12 gets four decimals and reads "12.0000" beside "3.5000". Everything
// else automatic stays automatic, leaving the choice to Fmt::text.
CellFormat ResolvedFormats::at(std::int64_t row, std::int64_t col) const {
    CellFormat explicitFormat = table_.format(row, col);
    if (!explicitFormat.isAuto()) return explicitFormat;
    // The lookup above tolerates any index, but the access to rows below does not.
    if (row < 0 || col < 0 || row >= table_.rowCount() || col >= table_.columnCount()) return {};
    const Value& v = table_.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    if (!isWholeNumber(v)) return {};
    const Line& c = (*cols_)[static_cast<std::size_t>(col)];
    const Line& r = rowLine(row);
    // The number stays plain if its column or its row holds at least two automatic numbers, all
    // whole, or if neither holds two, so that there is nothing to align with.
    if ((c.count >= 2 && c.allWhole) || (r.count >= 2 && r.allWhole) || (c.count < 2 && r.count < 2)) return {};
    const double a = std::fabs(v.asNumber());
    // These bounds follow the general rule of Fmt::number for fractions, so 1500 gets two decimals
    // and 2e9 turns scientific like a fraction of that size.
    if (a >= 1e9) return CellFormat::scientific();
    return CellFormat::fixed(a >= 1000 ? 2 : 4);
}

// The window is cut to the table: first -2 with count 5 gives rows 0 to 2, and a start past the
// end gives an empty list.
std::vector<std::vector<std::string>> ResolvedFormats::displayRows(std::string_view locale, std::int64_t first,
                                                                   std::int64_t count) const {
    std::vector<std::vector<std::string>> out;
    const std::int64_t end = std::min(table_.rowCount(), first + count);
    for (std::int64_t r = std::max<std::int64_t>(first, 0); r < end; ++r) {
        const auto& row = table_.rows[static_cast<std::size_t>(r)];
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (std::int64_t c = 0; c < static_cast<std::int64_t>(row.size()); ++c)
            texts.push_back(Fmt::text(row[static_cast<std::size_t>(c)], at(r, c), locale));
        out.push_back(std::move(texts));
    }
    return out;
}

// The fallback for sheetName reads the member title, since title_ has already been moved from;
// title must stay declared before sheetName, as members are initialized in declaration order.
ToolResult::ToolResult(std::string title_, std::optional<std::string> subtitle_, std::vector<ResultBlock> blocks_,
                       std::vector<ResultAction> actions_, std::optional<std::string> sheetName_, bool canWriteReport_)
    : title(std::move(title_)), subtitle(std::move(subtitle_)), blocks(std::move(blocks_)),
      actions(std::move(actions_)), sheetName(sheetName_ ? *sheetName_ : title), canWriteReport(canWriteReport_) {}

// The pointers lead into blocks, so they hold only while this result lives and its blocks are not
// added to, removed or replaced.
std::vector<const ReportTable*> ToolResult::tables() const {
    std::vector<const ReportTable*> out;
    for (const auto& b : blocks)
        if (auto* t = std::get_if<ReportTable>(&b.v)) out.push_back(t);
    return out;
}

// Single charts and the members of chart groups come out as one flat list in block order; the
// pointers have the same lifetime as those from tables.
std::vector<const ChartBlock*> ToolResult::charts() const {
    std::vector<const ChartBlock*> out;
    for (const auto& b : blocks) {
        if (auto* c = std::get_if<ChartBlock>(&b.v)) out.push_back(c);
        if (auto* cs = std::get_if<ResultBlock::Charts>(&b.v))
            for (const auto& c : *cs) out.push_back(&c);
    }
    return out;
}

void ToolResult::takeColumnFacts() {
    for (auto& b : blocks)
        if (auto* t = std::get_if<ReportTable>(&b.v)) t->takeColumnFacts();
}

// The title must match exactly and the first match wins; untitled tables are skipped. The list
// from tables is temporary, but its pointers lead into blocks, so the returned one outlives it.
const ReportTable* ToolResult::table(std::string_view titled) const {
    for (const auto* t : tables())
        if (t->title && *t->title == titled) return t;
    return nullptr;
}

}  // namespace AnalysisKit
