/*
 * Goes through a workbook before an XLSX save and lists what the file will lose, change or
 * shorten, leaving the workbook itself untouched. The entry point, check, fills one Report: first
 * through structural, then from the properties and defined names, then sheet by sheet. The cells
 * of large sheets are checked beforehand on pool threads, each piece into a Report of its own, and
 * joined when their sheet's turn comes. Characters that XML cannot hold are only counted on the
 * way and become a single issue at the end. Several tests repeat decisions that the writer takes,
 * so both sides have to change together.
 */
#include "DiduzIO/XLSX/XLSXPreflight.hpp"

#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/XLSXCharts.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO::XLSXPreflight {

using namespace DiduzCore;
using XLSXDetail::asciiLower;
using Severity = CompatibilityIssue::Severity;

namespace {

// UTF-8 never takes fewer bytes than UTF-16 takes units, so a text whose byte size is within the
// limit passes without being counted. Longer ones are measured: é is two bytes but one unit, and a
// four-byte character is two units.
bool longerUTF16(std::string_view s, std::size_t limit) { return s.size() > limit && Platform::utf16Length(s) > limit; }

// Makes the place shown in an issue, from zero-based row and column. The sheet name is not quoted,
// so this is a label for people and not a formula reference.
std::string cellAt(const Sheet& sheet, std::int64_t row, std::int64_t col) {
    return sheet.name() + "!" + CellRef(row, col).a1();
}

// Hands the cells of a walk on a few steps late: the trees of formulas lie apart in memory, and a check
// that waits on each node in turn spends most of its time waiting. A cell's formula record is fetched
// as the cell arrives, its tree kTree cells later (reading the record, in the cache by then), and the
// cell is checked kRecord cells later, in the walk's order.
class Lookahead {
  public:
    // Only the addresses of the value and the formula are kept, not copies. What they point to
    // must therefore outlive the CellView and stay in place until the cell is checked, so the
    // store must not change during a walk.
    template <class Check>
    void push(std::int64_t row, std::int64_t col, const CellView& v, Check&& check) {
        // When the ring is full the oldest cell is checked first, which frees the very slot the
        // new one needs: with first_ 0 and count_ 16 the check leaves first_ 1 and count_ 15, and
        // (1 + 15) % 16 is slot 0.
        if (count_ >= kRecord) take(check);
        const std::size_t at = (first_ + count_) % kRecord;
        ring_[at] = {row, col, &v.value, &v.formula, v.style, v.isSpill};
        if (v.formula) __builtin_prefetch(v.formula.get());
        // count_ does not include the new cell yet, so this index is the cell kTree places before
        // it. With first_ 0, the arrival of cell 8 fetches the tree of cell 0, which is checked
        // when cell 16 arrives.
        if (count_ >= kTree)
            if (const FormulaPtr& ahead = *ring_[(first_ + count_ - kTree) % kRecord].formula) ahead->prefetchExpr();
        ++count_;
    }
    template <class Check>
    void flush(Check&& check) {
        while (count_ > 0) take(check);
    }

  private:
    static constexpr std::size_t kRecord = 16;
    // Must stay below kRecord. At the test in push at most kRecord - 1 cells are waiting, so a
    // larger distance would never fetch a tree.
    static constexpr std::size_t kTree = 8;
    struct Pending {
        std::int64_t row = 0, col = 0;
        const Value* value = nullptr;
        const FormulaPtr* formula = nullptr;
        std::int32_t style = 0;
        bool isSpill = false;
    };
    template <class Check>
    void take(Check& check) {
        // The slot is read by reference, so the check has to run before first_ moves on and gives
        // the slot free for reuse.
        const Pending& p = ring_[first_];
        check(p.row, p.col, CellView{*p.value, *p.formula, p.style, p.isSpill});
        first_ = (first_ + 1) % kRecord;
        --count_;
    }
    std::array<Pending, kRecord> ring_{};
    // first_ is the slot of the oldest waiting cell and count_ the number waiting; slots outside
    // that run hold old or null pointers and are not read.
    std::size_t first_ = 0, count_ = 0;
};

// The checks of one save, with the running count of characters XML cannot hold.
struct Report {
    // A starting value that check replaces with the width for the workbook's font before any sheet
    // is examined. The reports of pieces keep it, as cell does not use it.
    double digitWidth = SheetUnits::digitWidth("Calibri", 11);
    IssueCollector issues;
    // A sum over all counted texts, kept apart from the issues so that check can report it once.
    std::int64_t unstorable = 0;
    void count(std::string_view text) { unstorable += XMLText::unrepresentableCount(text); }

    // The cells of a sheet are checked in pieces (a column's run of rows), each with its own report, and
    // the reports are joined in the order of a walk of the whole store. The pieces of every large sheet are
    // checked before the sheets are gone through, together on the pool's threads (checkCellsAhead); a
    // sheet of fewer cells is walked in its turn on this thread, where waking the pool would cost about
    // what the walk does.
    static constexpr std::int64_t kBandRows = 32'768;
    static constexpr std::int64_t kParallelCells = 16'384;

    // Asked by checkCellsAhead and again by cells, and both must get the same answer, or a sheet
    // would be checked twice or not at all. Sheets that reach below the grid are left to the plain
    // walk, which bounds the work list: within the grid a column has at most 1,048,576 / 32,768 =
    // 32 pieces.
    static bool checkedInPieces(const CellStore& store) {
        return store.count() >= kParallelCells && store.maxRow() + 1 <= Limits::maxRows;
    }

    // Walks `cells` (a walk taking a visitor) into `into`, each cell checked a few steps late.
    template <class Walk>
    static void checkAll(const Sheet& sheet, Report& into, Walk&& cells) {
        const auto check = [&](std::int64_t row, std::int64_t col, const CellView& v) { into.cell(sheet, row, col, v); };
        Lookahead ahead;
        cells([&](std::int64_t row, std::int64_t col, const CellView& v) { ahead.push(row, col, v, check); });
        ahead.flush(check);
    }

    // The reports of the pieces of the workbook's large sheets, by sheet (empty for the others): one loop
    // over the pieces of all of them, so that every thread has work until the last sheet's (the checks of
    // 21 sheets of 60,000 formulas took 26–29 ms sheet by sheet on up to eight threads, 16–18 ms so on 15).
    static std::vector<std::vector<Report>> checkCellsAhead(const Workbook& workbook) {
        // One column's run of rows, with the position of its sheet in workbook.sheets.
        struct Piece {
            std::size_t sheet;
            RangeRef range;
        };
        std::vector<Piece> pieces;
        // Has an entry for each sheet, also for small ones, so that check can index it by sheet
        // position.
        std::vector<std::vector<Report>> reports(workbook.sheets.size());
        for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
            const CellStore& store = workbook.sheets[i]->cells();
            if (!checkedInPieces(store)) continue;
            const std::int64_t rows = store.maxRow() + 1;
            // Marks where this sheet's pieces begin, so that it gets exactly one report for each.
            // With 70,000 rows a column has three pieces: rows 0 to 32,767, 32,768 to 65,535 and
            // 65,536 to 69,999.
            const std::size_t first = pieces.size();
            for (const std::int64_t c : store.columnIndexes())
                for (std::int64_t r = 0; r < rows; r += kBandRows) pieces.push_back({i, RangeRef(r, c, std::min(r + kBandRows, rows) - 1, c)});
            reports[i].resize(pieces.size() - first);
        }
        // Returns before the loop call, where pieces.size() - 1 would wrap round to a huge number
        // if there were no pieces.
        if (pieces.empty()) return reports;
        // Pairs piece k with its report. Both lists run by sheet and then by piece, so the indexes
        // agree. The addresses are taken only after the resizing is done, since a resize would
        // move the reports.
        std::vector<Report*> into(pieces.size());
        for (std::size_t k = 0, i = 0; i < reports.size(); ++i)
            for (Report& r : reports[i]) into[k++] = &r;
        // Each call writes only to the report of its own index and reads the workbook, so the
        // threads need no lock. The workbook must not be changed while this runs.
        Platform::forEach(Platform::ThreadPool::shared(), pieces.size(), pieces.size() - 1, [&](std::size_t k) {
            const Sheet& sheet = *workbook.sheets[pieces[k].sheet];
            checkAll(sheet, *into[k], [&](auto&& visit) { sheet.cells().forEach(pieces[k].range, visit); });
        });
        return reports;
    }

    // `ahead`: the reports checkCellsAhead made for the sheet's pieces.
    void cells(const Sheet& sheet, const std::vector<Report>& ahead) {
        const CellStore& store = sheet.cells();
        // A sheet that was not split has an empty `ahead`, so its cells are walked now, straight
        // into this report.
        if (!checkedInPieces(store)) {
            checkAll(sheet, *this, [&](auto&& visit) { store.forEachAll(visit); });
            return;
        }
        // The reports are taken in the order of the pieces, not in the order the threads finished,
        // so the list of issues comes out the same on each run.
        for (const Report& part : ahead) {
            issues.absorb(part.issues);
            unstorable += part.unstorable;
        }
    }

    // Checks the formula and the value separately, so one cell can raise an issue for each. The
    // pool's threads call it on different reports, so it must change nothing but its own report.
    void cell(const Sheet& sheet, std::int64_t row, std::int64_t col, const CellView& v) {
        // Printing a formula just to measure it is costly, so mayBeLonger picks the candidates
        // from the tree and only those are turned into file text. The exact length then decides:
        // 8,192 units pass, 8,193 give a warning.
        if (v.formula && Preflight::mayBeLonger(v.formula->expr(), 8192)) {
            const std::string text = FormulaCompat::fileText(v.formula->expr());
            if (longerUTF16(text, 8192))
                issues.add(Severity::warning, "Formulas",
                           "A formula is longer than Excel's limit of 8,192 characters; Excel may refuse the file.",
                           cellAt(sheet, row, col));
            count(text);
        }
        const Value& value = v.computed();
        switch (value.kind()) {
            case Value::Kind::number:
                if (!std::isfinite(value.asNumber()))
                    issues.add(Severity::loss, "Numbers",
                               "A value that is not a finite number (NaN or infinity) is written as #NUM!.",
                               cellAt(sheet, row, col));
                break;
            case Value::Kind::text:
                // A text of exactly 32,767 units passes. Its control characters are not added to
                // the count, because cell text keeps them, as the closing message of check says.
                if (longerUTF16(value.textView(), 32'767))
                    issues.add(Severity::loss, "Text length",
                               "Text longer than 32,767 characters is truncated (Excel's cell limit).",
                               cellAt(sheet, row, col));
                break;
            case Value::Kind::error:
                // The other error values raise no issue here.
                if (value.asError() == CellError::circular)
                    issues.add(Severity::loss, "Errors",
                               "The circular-reference error #CIRC! does not exist in Excel and is written as #NUM!.",
                               cellAt(sheet, row, col));
                break;
            case Value::Kind::array:
                issues.add(Severity::loss, "Array values", "A cell holding a whole array is written with its first item only.",
                           cellAt(sheet, row, col));
                break;
            case Value::Kind::lambda:
                issues.add(Severity::loss, "LAMBDA values", "A cell holding a function value is written as #CALC!.",
                           cellAt(sheet, row, col));
                break;
            default: break;
        }
    }

    // Reports links that are dropped or shortened and counts the rest against the sheet's limit.
    // Links on cells outside the grid are passed over without an issue and do not use up the
    // limit.
    void hyperlinks(const Sheet& sheet) {
        std::int64_t written = 0;
        for (const auto& [cell, link] : sheet.meta().hyperlinks) {
            if (!cell.isValid()) continue;
            const std::string_view target = link.target;
            // The limit is tested on the part before the first #. book.xlsx#Sheet2!A1 gives
            // book.xlsx, #Sheet2!A1 gives an empty address, and without a # find returns npos and
            // the whole target is taken.
            const std::string_view address = target.substr(0, target.find('#'));
            // The byte size is tested first for the same reason as in longerUTF16. An address of
            // 2,079 units is kept and one of 2,080 is dropped; a dropped link adds neither to the
            // number written nor to the character count.
            if (address.size() >= 2080 && Platform::utf16Length(address) >= 2080) {
                issues.add(Severity::loss, "Hyperlinks", "A link longer than 2,079 characters is dropped.", cellAt(sheet, cell.row, cell.col));
                continue;
            }
            ++written;
            if (link.tooltip && Platform::codePointCount(*link.tooltip) >= 256)
                issues.add(Severity::info, "Hyperlinks", "A link tooltip longer than 255 characters is shortened.",
                           cellAt(sheet, cell.row, cell.col));
            count(link.target);
            if (link.tooltip) count(*link.tooltip);
            if (link.display) count(*link.display);
        }
        if (written > 65'530)
            issues.add(Severity::loss, "Hyperlinks", "Excel allows 65,530 hyperlinks per sheet; the rest are dropped.", sheet.name());
    }

    // Runs the checks of one sheet in a fixed order, which is also the order of its issues. `seen`
    // is shared by all the sheets of one check, and `cellsAhead` must be the entry made for this
    // sheet.
    void sheet(const Sheet& sheet, std::set<std::string>& seen, const std::vector<Report>& cellsAhead) {
        const std::string& name = sheet.name();
        const SheetMeta& meta = sheet.meta();
        if (!Workbook::isValidSheetName(name))
            issues.add(Severity::loss, "Sheet names",
                       "\u201C" + name + "\u201D is not a valid Excel sheet name; saving will fail until it is renamed.", name);
        // insert reports false when the name is already there. Names are compared without ASCII
        // case, so Data and data clash; the issue falls on the later sheet.
        if (!seen.insert(asciiLower(name)).second)
            issues.add(Severity::loss, "Sheet names",
                       "Two sheets are named \u201C" + name + "\u201D; saving will fail until one is renamed.", name);
        count(name);
        const auto& store = sheet.cells();
        // The greatest row and column cannot reveal a negative column, so the column indexes are
        // searched for one.
        bool negative = false;
        for (auto c : store.columnIndexes()) negative = negative || c < 0;
        // Row and column indexes are zero-based, so the last row allowed is 1,048,575.
        if (store.maxRow() > Limits::maxRows - 1 || store.maxCol() > Limits::maxCols - 1 || negative)
            issues.add(Severity::loss, "Grid size", "The sheet extends beyond 1,048,576 rows × 16,384 columns; saving will fail.", name);
        cells(sheet, cellsAhead);
        if (!meta.filteredRows.empty())
            issues.add(Severity::warning, "AutoFilter",
                       "Rows hidden by the filter are written as ordinary hidden rows: the filter criteria are not "
                       "stored, so the filter no longer controls them.",
                       name);
        // One issue is enough for a sheet, so the search stops at the first row that is too tall.
        // Heights that are not finite are passed over.
        for (const auto& [r, h] : meta.rowHeights)
            if (std::isfinite(h) && h > 409.5) {
                issues.add(Severity::info, "Row heights", "Rows taller than 409.5 points are reduced to Excel's maximum height.", name);
                break;
            }
        // Widths are stored in points while the limit is in characters, so each is converted with
        // the digit width of the workbook's font. This is why check sets digitWidth before it
        // calls sheet.
        for (const auto& [c, w] : meta.colWidths)
            if (std::isfinite(w) && SheetUnits::columnWidthForPoints(w, digitWidth) > 255) {
                issues.add(Severity::info, "Column widths", "Columns wider than 255 characters are reduced to Excel's maximum width.", name);
                break;
            }
        hyperlinks(sheet);
        rules(sheet);
        // Overlapping ranges are named one by one, while those outside the grid are only counted,
        // in a single issue.
        const auto merges = Preflight::merges(meta.merges);
        for (const auto& r : merges.overlapping)
            issues.add(Severity::loss, "Merged cells", "An overlapping merged range is dropped.", name + "!" + r.a1());
        if (!merges.invalid.empty())
            issues.add(Severity::loss, "Merged cells",
                       std::to_string(merges.invalid.size()) + " merged range(s) outside the grid are dropped.", name);
        // Dated notes are counted first and reported once for the sheet, with a wording of its own
        // for a single note.
        std::int64_t dated = 0;
        for (const auto& [cell, comment] : meta.comments) {
            if (cell.isValid() && longerUTF16(comment.text, 32'767))
                issues.add(Severity::loss, "Comments", "A comment longer than 32,767 characters is truncated.",
                           cellAt(sheet, cell.row, cell.col));
            // A note of this format has no date (an OpenDocument note has one); threads are reported below.
            if (cell.isValid() && comment.isNote && comment.date) ++dated;
        }
        if (dated > 0)
            issues.add(Severity::loss, "Comments",
                       dated == 1
                           ? std::string("The date of a note is not written to XLSX; the note keeps its author and text.")
                           : "The dates of " + std::to_string(dated) +
                                 " notes are not written to XLSX; the notes keep their author and text.",
                       name);
        tables(sheet);
        if (!meta.print.header.empty() || !meta.print.footer.empty()) {
            if (Platform::codePointCount(meta.print.header) > 255 || Platform::codePointCount(meta.print.footer) > 255)
                issues.add(Severity::loss, "Page setup", "A page header or footer longer than 255 characters is truncated.", name);
            count(meta.print.header);
            count(meta.print.footer);
        }
    }

    // Takes the choice of tables from Preflight::tables, which definedNamesXML also asks, so that
    // both agree on which tables exist in the file.
    void tables(const Sheet& sheet) {
        const SheetMeta& meta = sheet.meta();
        const std::string& name = sheet.name();
        const auto decision = Preflight::tables(meta.tables);
        for (const auto& [t, problem] : decision.dropped) {
            // The last text serves for every problem other than the two tested, so a new kind of
            // TableProblem needs a case of its own here.
            const char* why = problem == Preflight::TableProblem::invalidRange ? "\u201D has an invalid range and is not written."
                              : problem == Preflight::TableProblem::overlaps   ? "\u201D overlaps another table and is not written."
                                                                               : "\u201D has no data rows and is not written.";
            issues.add(Severity::loss, "Tables", "Table \u201C" + t.name + why, name);
        }
        for (const auto& t : decision.kept) {
            // The column names are worked out with the sheet at hand because they depend on the
            // header cells. The names counted below are the resulting ones, not those the table
            // holds.
            const auto names = Preflight::tableColumnNames(t, sheet);
            if (names.renamed > 0)
                issues.add(Severity::info, "Tables",
                           std::to_string(names.renamed) + " column(s) of table \u201C" + t.name +
                               "\u201D are renamed to match the header cells.",
                           name);
            if (names.nonTextHeaders > 0)
                issues.add(Severity::warning, "Tables",
                           std::to_string(names.nonTextHeaders) + " header cell(s) of table \u201C" + t.name +
                               "\u201D are not text; Excel may repair the table.",
                           name);
            count(t.name);
            for (const auto& n : names.names) count(n);
        }
        // Mirrors the test in definedNamesXML: one kept table that touches the filter is enough to
        // leave it out, so the loop stops at the first.
        if (meta.autoFilter)
            for (const auto& t : decision.kept)
                if (t.range.intersects(*meta.autoFilter)) {
                    issues.add(Severity::info, "AutoFilter",
                               "The sheet filter overlaps a table and is not written (the table keeps its own filter).", name);
                    break;
                }
    }

    // Conditional formats and validations without a single range inside the grid are passed over
    // silently, since no place could be given for them.
    void rules(const Sheet& sheet) {
        // Returns the first range that is in order and inside the grid. It serves both as the test
        // whether a rule counts at all and as the place named in a validation's issues.
        auto valid = [](const std::vector<RangeRef>& ranges) -> std::optional<RangeRef> {
            for (const auto& r : ranges)
                if (r.r0 >= 0 && r.c0 >= 0 && r.r1 >= r.r0 && r.c1 >= r.c0 && r.r1 < Limits::maxRows && r.c1 < Limits::maxCols) return r;
            return std::nullopt;
        };
        for (const auto& cf : sheet.meta().conditionalFormats) {
            if (!valid(cf.ranges)) continue;
            if (const auto* t = cf.kind.get<ConditionalRuleKind::ContainsText>()) count(t->text);
            // Two and three points are the sizes that can be stored; a scale with one or four is
            // reported as dropped.
            if (const auto* c = cf.kind.get<ConditionalRuleKind::ColorScale>(); c && c->points.size() != 2 && c->points.size() != 3)
                issues.add(Severity::loss, "Conditional formatting",
                           "A colour scale with " + std::to_string(c->points.size()) + " points cannot be stored in XLSX and is dropped.",
                           sheet.name());
        }
        for (const auto& dv : sheet.meta().validations) {
            const auto first = valid(dv.ranges);
            if (!first) continue;
            const std::string at = sheet.name() + "!" + first->a1();
            if (dv.kind == DataValidation::Kind::list && dv.formula1) {
                const std::string text = FormulaCompat::fileTextFromCanonical(*dv.formula1);
                // Text that starts with a quotation mark is an inline list; a reference to cells
                // is not limited here. The limit of 257 is the 255 characters of the list plus its
                // two quotation marks.
                if (text.starts_with('"') && longerUTF16(text, 257)) {
                    issues.add(Severity::loss, "Data validation",
                               "An inline list longer than 255 characters cannot be stored in XLSX and is dropped.", at);
                    // The validation is dropped as a whole, so its prompts and error texts are
                    // neither measured nor counted.
                    continue;
                }
            }
            // Pairs each text with its limit in UTF-16 units and its label for the message. The
            // table holds pointers to the optionals, so no text is copied and absent ones can be
            // skipped.
            const std::tuple<const std::optional<std::string>*, std::size_t, const char*> texts[] = {
                {&dv.promptMessage, 255, "prompt"}, {&dv.promptTitle, 32, "prompt title"},
                {&dv.errorTitle, 32, "error title"}, {&dv.errorMessage, 255, "error message"}};
            for (const auto& [text, limit, label] : texts) {
                if (!*text) continue;
                if (longerUTF16(**text, limit))
                    issues.add(Severity::loss, "Data validation",
                               std::string("A validation ") + label + " is truncated to " + std::to_string(limit) + " characters.", at);
                count(**text);
            }
        }
    }
};

}  // namespace

// Reports what can be told without reading any cell: macros, styles, objects, threads, attachments
// and preserved parts. It adds to the collector it is given and does not catch exceptions;
// `preserved` may be null, and the checks that need it are then skipped.
void structural(const Workbook& workbook, bool macroEnabled, const PreservedParts* preserved, IssueCollector& into) {
    if (preserved && preserved->vbaProject && !macroEnabled)
        into.add(Severity::loss, "Macros",
                 "The VBA project is removed when saving as .xlsx. Save as .xlsm to keep it (macros are never run).");
    if (workbook.styles.count() > 65'490)
        into.add(Severity::warning, "Styles",
                 "The workbook has " + std::to_string(workbook.styles.count()) +
                     " cell formats; Excel supports about 65,490 and may refuse the file.");
    for (const auto& sheet : workbook.sheets) {
        const auto& meta = sheet->meta();
        if (!meta.objects.empty()) {
            // Charts that a registered source describes are written; the rest are listed.
            const bool keptDrawing = preserved && preserved->sheets.contains(sheet->id()) && preserved->sheets.at(sheet->id()).drawing;
            // A set, so each kind is named once and in sorted order, however many objects share
            // it.
            std::set<std::string> kinds;
            std::size_t unwritten = 0;
            for (const auto& o : meta.objects) {
                // There are three outcomes. No value means that no source describes the object,
                // which is then counted as unwritten. A value holding an error is reported with
                // its reason. A description raises an issue only if the sheet keeps its old
                // drawing; otherwise the chart is written.
                const auto chart = XLSXCharts::describe(o, workbook);
                if (!chart) {
                    kinds.insert(o.kind);
                    ++unwritten;
                } else if (!*chart) {
                    into.add(Severity::loss, "Charts", "\u201C" + o.name + "\u201D is not written to XLSX: " + chart->error(), sheet->name());
                } else if (keptDrawing) {
                    into.add(Severity::loss, "Charts",
                             "\u201C" + o.name + "\u201D is not written: the sheet keeps the drawing it was opened with.", sheet->name());
                }
            }
            // Joins the kinds for one message: three objects of kinds a and b give "3 embedded
            // object(s) (a, b)".
            std::string list;
            for (const auto& k : kinds) list += (list.empty() ? "" : ", ") + k;
            if (unwritten > 0)
                into.add(Severity::loss, "Objects",
                         std::to_string(unwritten) + " embedded object(s) (" + list + ") are not exported to XLSX yet.", sheet->name());
        }
        // The wording covers all threads of a sheet, so the first threaded comment on a valid cell
        // ends the search.
        for (const auto& [cell, comment] : meta.comments)
            if (cell.isValid() && !comment.isNote) {
                into.add(Severity::warning, "Comments",
                         "Threaded comments are written as notes (author and text are kept, the conversation thread "
                         "and date are not).",
                         sheet->name());
                break;
            }
    }
    if (!workbook.attachments.empty())
        into.add(Severity::loss, "Attachments",
                 std::to_string(workbook.attachments.size()) +
                     " attached document(s) (scripts, workflows, queries…) exist only in the Zelk Vedur format and are not exported.");
    // Preserved parts are kept by sheet id, so an id with no position in the workbook belongs to a
    // deleted sheet. An issue is raised only if it had a drawing or pivot tables.
    if (preserved)
        for (const auto& [id, att] : preserved->sheets)
            if (!workbook.sheetIndex(id) && (att.drawing || !att.pivotTables.empty()))
                into.add(Severity::info, "Preserved content", "Charts or pivot tables of a deleted sheet are dropped.");
}

// Collects the issues of a whole save in one report. An exception discards those found so far, so
// an empty list means either nothing to report or a check that could not finish.
std::vector<CompatibilityIssue> check(const Workbook& workbook, bool macroEnabled, const PreservedParts* preserved) {
    try {
        Report report;
        // Set before the sheets are examined, because the limit on column widths depends on it.
        report.digitWidth =
            SheetUnits::digitWidth(SheetUnits::drawnFontFamily(workbook.defaultFontName), workbook.defaultFontSize);
        structural(workbook, macroEnabled, preserved, report.issues);
        // The empty workbook has to be tested first: all_of is true for an empty range and would
        // otherwise claim that every sheet is hidden.
        if (workbook.sheets.empty())
            report.issues.add(Severity::loss, "Sheets", "The workbook has no sheet; XLSX requires at least one. Saving will fail.");
        else if (std::all_of(workbook.sheets.begin(), workbook.sheets.end(), [](const auto& s) { return s->meta().isHidden; }))
            report.issues.add(Severity::info, "Sheets",
                              "Every sheet is hidden; the first one is written visible because Excel requires one visible sheet.");
        const auto& p = workbook.properties;
        for (const auto* t : {&p.title, &p.author, &p.subject, &p.keywords, &p.comments}) report.count(*t);
        // Follows the tests of definedNamesXML, but looks at the formula before the name, so a
        // name that fails both is reported once, for its formula. Names whose sheet is gone are
        // passed over without an issue.
        for (const auto& [key, dn] : workbook.names) {
            if (dn.scopeSheetID && !workbook.sheetIndex(*dn.scopeSheetID)) continue;
            if (!isDefinedNameFormula(dn.formula)) {
                report.issues.add(Severity::loss, "Defined names",
                                  "The name \u201C" + dn.name + "\u201D holds no formula that can be written and is not written.");
            } else if (isValidDefinedName(dn.name) || dn.name.starts_with("_xlnm.")) {
                bool wraps = false;
                // Called only for the flag; the rewritten formula is thrown away here and made
                // again when the file is written.
                XLSXWriter::fromA1(dn, &wraps);
                if (wraps)
                    report.issues.add(
                        Severity::warning, "Defined names",
                        "The name \u201C" + dn.name +
                            "\u201D refers to cells above or to the left of the cell that uses it; XLSX "
                            "counts them from the cell A1 round the grid's edges, as Excel and Gnumeric read "
                            "them, where LibreOffice finds no cell.");
                if (dn.comment && Platform::codePointCount(*dn.comment) > 255)
                    report.issues.add(Severity::info, "Defined names",
                                      "The comment of a defined name is longer than 255 characters and is shortened.", dn.name);
                if (dn.comment) report.count(*dn.comment);
                report.count(dn.formula);
            } else {
                report.issues.add(Severity::loss, "Defined names",
                                  "\u201C" + dn.name + "\u201D is not a valid Excel name and is not written.");
            }
        }
        // Lives across the whole loop, since a repeated name can only be noticed against the
        // sheets before it.
        std::set<std::string> seen;
        // Must be complete before the loop below, which hands each sheet the entry at its own
        // position.
        const std::vector<std::vector<Report>> cellsAhead = Report::checkCellsAhead(workbook);
        for (std::size_t i = 0; i < workbook.sheets.size(); ++i) report.sheet(*workbook.sheets[i], seen, cellsAhead[i]);
        Preflight::protectionKeys(workbook, DiduzCore::ProtectionKey::Kind::ooxml, report.issues);
        // Stands after the last count, when the names, properties and all sheets with their pieces
        // have added their share.
        if (report.unstorable > 0)
            report.issues.add(Severity::loss, "Text",
                              std::to_string(report.unstorable) +
                                  " control character(s) that XML cannot store are removed from names, links, messages, "
                                  "headers, document properties or formulas (cell text and comments keep theirs).");
        return report.issues.result();
    } catch (...) {
        return {};  // a preflight reports; it never stops a save or a report
    }
}

}  // namespace DiduzIO::XLSXPreflight
