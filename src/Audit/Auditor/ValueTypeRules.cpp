// Rules about values of the wrong type: text that reads as a number and takes part in a calculation,
// constants that are numbers stored as text, table columns that mix types, and formulas returning text in
// a column of numbers. They read the values the run's one recalculation left and evaluate nothing.

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "Audit/Detail/UnicodeTrim.hpp"
#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// Finds values whose type does not fit their use and reports them by cell or by column.
// ruleTextNumbers maps each numeric text cell to the formulas that read it, then reports from that
// map and passes it to reportStoredAsText, which leaves out cells already covered. ruleMixedTypes
// compares the typed constants of each table column, while ruleTextResults looks at formula
// results in table columns and in vertical runs of formulas outside tables. isNumericText decides
// for both text-number findings what reads as a number, and textOnly spares formulas meant to
// return words.
constexpr std::int64_t previewLimit = 60;
constexpr std::size_t usagesShown = 4;
constexpr std::size_t itemsInEvidence = 6;
constexpr std::string_view arithmetic = "converted to a number by the arithmetic";
// The function name is appended to this prefix, and ruleTextNumbers later tests for the prefix to
// choose its explanation, so both places must use the same constant.
constexpr std::string_view ignoredBy = "silently ignored by ";

std::string a1(const CellRef& c) {
    return A1::columnName(c.col) + std::to_string(c.row + 1);
}
std::string text(const Expr& e) {
    return e.formulaText(FormulaSyntax::canonical);
}

// Whether a formula can give nothing but text: a label such as =IF(p<Alpha,"Reject","Keep") or the name
// looked up in a column of names. Such a formula states a result in words by design; the lapses the rule
// looks for are a number formula that falls back to text and a bare text (="n/a") typed over a formula.
bool textOnly(const Expr& e, const Workbook& wb, std::int64_t sheet, bool branch = false) {
    // The branch flag is set for the two results of an IF and passes through parentheses. A text
    // literal therefore counts inside =IF(A1>0,"Yes","No") but not when it is the whole formula.
    // Kinds that are not listed, such as a cell reference, give false, because their result may be
    // a number.
    switch (e.kind()) {
        case Expr::Kind::text: return branch;
        case Expr::Kind::paren: return textOnly(e.children().front(), wb, sheet, branch);
        // Joining with & gives text whatever its operands are, so they need no look.
        case Expr::Kind::binary: return e.as<Expr::Binary>().op == BinOp::concat;
        case Expr::Kind::call: break;
        default: return false;
    }
    static const std::set<std::string, std::less<>> textFunctions = {
        "TEXT", "CONCAT", "CONCATENATE", "TEXTJOIN", "LEFT", "RIGHT", "MID", "UPPER", "LOWER", "PROPER",
        "TRIM", "REPT", "SUBSTITUTE", "T", "CHAR", "UNICHAR", "FIXED", "DOLLAR"};
    const auto& c = e.as<Expr::Call>();
    // The lookup is case-sensitive and expects the call's name in capitals.
    if (textFunctions.contains(c.name)) return true;
    // An IF with two arguments gives FALSE when its test fails, so it can return something other
    // than text and does not qualify.
    if (c.name == "IF")
        return c.args.size() == 3 && textOnly(c.args[1], wb, sheet, true) && textOnly(c.args[2], wb, sheet, true);
    if (c.name == "INDEX" && !c.args.empty()) {
        const auto* r = c.args[0].getIf<Expr::Range>();
        // INDEX qualifies over a plain cell range alone; whole columns, whole rows and computed
        // arguments are turned down.
        if (!r || r->range.kind != RangeKind::cells) return false;
        std::int64_t target = sheet;
        // A range without a sheet name belongs to the sheet of the formula; a name that matches no
        // sheet gives no verdict of text.
        if (r->range.sheet) {
            const auto found = wb.sheetIndex(std::string_view(*r->range.sheet));
            if (!found) return false;
            target = *found;
        }
        const RangeRef box = r->range.rangeRef();
        std::int64_t texts = 0;
        bool others = false;
        // A formula in the range disqualifies it even when it shows text now, since its result can
        // change type.
        wb.sheets[static_cast<std::size_t>(target)]->cells().forEach(box, [&](std::int64_t, std::int64_t, const auto& cell) {
            if (cell.formula || !cell.value.isText()) others = true;
            else ++texts;
            return !others;
        });
        // The count catches gaps: ten cells with nine texts and one empty cell give 9 against 10,
        // and INDEX could return the blank.
        return !others && texts == box.count();
    }
    return false;
}

// A text cell somewhere in the workbook, ordered by sheet, then row, then column.
struct Where {
    std::int64_t sheet = 0;
    CellRef cell;
    // The defaulted comparison follows the order of the members, so moving them would change the
    // order in which ruleTextNumbers reports its cells.
    friend auto operator<=>(const Where&, const Where&) = default;
};

struct Usage {
    std::string label;   // 'Sheet'!C5 (=formula)
    std::string manner;  // how the formula treats the text
};

std::string tableColumnName(const TableDef& t, std::int64_t col) {
    // The list of columns starts at the table's left edge: with c0 = 3, sheet column 5 is entry 2.
    // A column outside the list falls back to its letters.
    const std::int64_t at = col - t.range.c0;
    if (at >= 0 && at < static_cast<std::int64_t>(t.columns.size()))
        return t.columns[static_cast<std::size_t>(at)].name;
    return A1::columnName(col);
}

std::string tableColumnLabel(const TableDef& t, std::int64_t col) {
    return "Column \"" + tableColumnName(t, col) + "\" of table " + t.name;
}

// Constants that are numbers stored as text, one finding per column; with the arithmetic rule on, the cells
// it reported already are left out.
void reportStoredAsText(ModelAuditor::Scan& scan, const std::map<Where, std::vector<Usage>>& usages,
                        bool arithmeticOn) {
    for (std::size_t si = 0; si < scan.wb.sheets.size(); ++si) {
        const auto sheetIndex = static_cast<std::int64_t>(si);
        const Sheet& sheet = *scan.wb.sheets[si];
        // Collected anew for each sheet, so a finding never joins cells of two sheets.
        std::map<std::int64_t, std::vector<CellRef>> byColumn;
        sheet.cells().forEachAll([&](std::int64_t r, std::int64_t c, const CellView& cell) {
            // Formula results and spilled values are passed over, because retyping them as numbers
            // is not possible in place; the finding is about constants.
            if (cell.formula || cell.isSpill || !ModelAuditor::Scan::isNumericText(cell.value)) return;
            // The map also holds cells read by aggregates, so those are left out too. With the
            // arithmetic rule off nothing else has reported them, and they must stay in.
            if (arithmeticOn && usages.contains(Where{sheetIndex, {r, c}})) return;
            if (auto t = sheet.table(r, c); t && t->hasHeader && r == t->range.r0)
                return;  // a header, such as 2024
            byColumn[c].push_back({r, c});
        });
        for (auto& [col, cells] : byColumn) {
            // Puts the topmost cell first, which the evidence quotes as its example.
            std::sort(cells.begin(), cells.end());
            const std::size_t n = cells.size();
            const CellRef first = cells.front();
            std::string evidence =
                std::to_string(n) + " cell" + (n == 1 ? "" : "s") + " in column " + A1::columnName(col) +
                " (" + ModelAuditor::Scan::rangesText(cells, itemsInEvidence) + ") contain" +
                (n == 1 ? "s" : "") + " numbers stored as text, e.g. " + a1(first) + " = " +
                FormulaIntel::preview(sheet.value(first.row, first.col), previewLimit) + ".";
            // The evidence above is built from the cells before they are moved into the finding;
            // swapping the two steps would describe an emptied list.
            scan.add({AuditRule::numberStoredAsText, AuditSeverity::info, sheetIndex, std::move(cells),
                      std::move(evidence),
                      "Numbers stored as text sort and filter differently and are skipped by SUM, AVERAGE "
                      "and similar "
                      "functions.",
                      "Convert them to numbers if they are quantities; leave them if they are identifiers."});
        }
    }
}

}  // namespace

bool ModelAuditor::Scan::isNumericText(const Value& value) {
    if (!value.isText()) return false;
    const std::string_view stored = value.textView();
    const std::string_view trimmed = Detail::trimUnicodeSpaces(stored);
    // A lone "0" is too short for this test and goes on to the parser, as does "0.5", whose second
    // character is a point.
    if (trimmed.size() >= 2 && trimmed[0] == '0') {
        std::size_t next = 1;
        // Decoding a whole character instead of a byte lets the test see digits outside ASCII as
        // well.
        const char32_t second = Platform::decodeUTF8(trimmed, next);
        // A code such as 007 or 0123: an identifier, not a quantity.
        if (u_getIntPropertyValue(static_cast<UChar32>(second), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            return false;
    }
    // The parser gets the stored text with its surrounding spaces; the trimmed view serves the
    // leading-zero test alone.
    return Value::parseNumber(stored).has_value();
}

// Works in two phases: the walk over the formulas fills the usages, and the findings are written
// afterwards. A cell's usages can come from formulas on several sheets, so no finding can be
// complete before the last formula is walked.
void ModelAuditor::Scan::ruleTextNumbers() {
    std::map<Where, std::vector<Usage>> usages;
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        for (const FormulaCell& f : formulas[si]) {
            std::string label;  // built on the first usage only: most formulas read no numeric text
            auto record = [&](std::int64_t sheetIndex, CellRef cell, std::string manner) {
                if (label.empty()) label = qualified(sheet, {f.row, f.col}) + " (=" + text(f.expr) + ")";
                auto& list = usages[Where{sheetIndex, cell}];
                // A formula is listed once per cell and keeps the manner recorded first: =A1*A1
                // adds one usage of A1, not two. This also makes the list's size a count of
                // formulas.
                if (std::none_of(list.begin(), list.end(), [&](const Usage& u) { return u.label == label; }))
                    list.push_back({label, std::move(manner)});
            };
            auto operand = [&](const Expr& e) {
                // Parentheses are peeled off, so =(A1)+1 is handled like =A1+1. An operand that is
                // not a single cell is left alone here; the walk reaches the operators nested in
                // it by itself.
                const Expr* at = &e;
                while (const auto* p = at->getIf<Expr::Paren>()) at = &p->operand;
                const auto* c = at->getIf<Expr::Cell>();
                if (!c) return;
                // The cell resolved as the direct references resolve it, without building their list.
                std::int64_t target = sheet;
                if (c->sheet) {
                    const auto found = wb.sheetIndex(std::string_view(*c->sheet));
                    if (!found) return;
                    target = *found;
                }
                const auto found = wb.sheets[static_cast<std::size_t>(target)]->cells().find(c->addr.row, c->addr.col);
                // The computed value is tested, so a formula cell that results in numeric text
                // counts as well as a typed constant.
                if (found && isNumericText(found->computed()))
                    record(target, {c->addr.row, c->addr.col}, std::string(arithmetic));
            };
            f.expr.walk([&](const Expr& node) {
                switch (node.kind()) {
                    case Expr::Kind::unary:
                        return operand(node.as<Expr::Unary>().operand);
                    case Expr::Kind::percent:
                        return operand(node.as<Expr::Percent>().operand);
                    case Expr::Kind::binary: {
                        const auto& b = node.as<Expr::Binary>();
                        // Comparison and joining operators do not convert text to a number, so
                        // their operands are not recorded.
                        if (b.op != BinOp::add && b.op != BinOp::sub && b.op != BinOp::mul &&
                            b.op != BinOp::div && b.op != BinOp::pow)
                            return;
                        operand(b.lhs);
                        operand(b.rhs);
                        return;
                    }
                    case Expr::Kind::call: {
                        const auto& c = node.as<Expr::Call>();
                        if (!options.aggregateFunctions.contains(c.name)) return;
                        for (const Expr& arg : c.args) {
                            // Direct cell and range arguments are the ones whose text an aggregate
                            // skips. In SUM(A1*2) the argument is a multiplication, which the walk
                            // records as arithmetic when it gets there.
                            if (!arg.is(Expr::Kind::cell) && !arg.is(Expr::Kind::range)) continue;
                            for (const auto& ref : FormulaIntel::directRefs(arg, wb, sheet)) {
                                // Each numeric text inside the range gets its own entry, so one
                                // SUM over a column can add usages to many cells.
                                wb.sheets[static_cast<std::size_t>(ref.sheet)]->cells().forEach(
                                    ref.range, [&](std::int64_t r, std::int64_t col, const CellView& cell) {
                                        if (isNumericText(cell.computed()))
                                            record(ref.sheet, {r, col}, std::string(ignoredBy) + c.name);
                                    });
                            }
                        }
                        return;
                    }
                    default:
                        return;
                }
            });
        }
    }

    // Read once and passed on below, so that reportStoredAsText leaves out cells exactly when this
    // block has reported them.
    const bool arithmeticOn = options.rules.contains(AuditRule::textNumberInArithmetic);
    if (arithmeticOn) {
        for (const auto& [where, list] : usages) {
            std::string evidence =
                a1(where.cell) + " holds the text " +
                FormulaIntel::preview(
                    wb.sheets[static_cast<std::size_t>(where.sheet)]->value(where.cell.row, where.cell.col),
                    previewLimit) +
                ", not a number; it is ";
            bool ignored = false;
            for (std::size_t i = 0; i < list.size(); ++i) {
                // The whole list is checked, not just the usages shown, so the explanation is
                // right even if the first aggregate is the fifth usage.
                ignored = ignored || list[i].manner.starts_with(ignoredBy);
                if (i < usagesShown) evidence += (i ? "; " : "") + list[i].manner + " in " + list[i].label;
            }
            // With six usages the evidence names four and ends with "… (6 formulas)".
            if (list.size() > usagesShown)
                evidence += "; \u2026 (" + std::to_string(list.size()) + " formulas)";
            add({AuditRule::textNumberInArithmetic,
                 AuditSeverity::warning,
                 where.sheet,
                 {where.cell},
                 evidence + ".",
                 ignored
                     ? "Aggregates such as SUM skip text, so this value is left out of the total without any "
                       "warning, "
                       "while arithmetic operators would convert it."
                     : "The value only takes part in the calculation because the operator converts text to a "
                       "number; aggregates such as SUM would skip it.",
                 "Convert the cell to a real number (re-enter it, or use VALUE / Text to Columns)."});
        }
    }
    if (options.rules.contains(AuditRule::numberStoredAsText))
        reportStoredAsText(*this, usages, arithmeticOn);
}

// Sorts the constants of each table column into three groups by type. The largest group is taken
// as the column's intended type and the cells of the others are reported together in one finding.
void ModelAuditor::Scan::ruleMixedTypes() {
    // The position of a name here is the index of its group below, so both must keep the same
    // order.
    static constexpr std::array<std::string_view, 3> typeNames{"boolean", "number", "text"};  // ascending
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const Sheet& sheet = *wb.sheets[si];
        for (const TableDef& table : sheet.meta().tables) {
            const auto data = table.dataRange();
            // A table without data rows has no column to compare.
            if (!data) continue;
            for (std::int64_t c = data->c0; c <= data->c1; ++c) {
                std::array<std::vector<CellRef>, 3> groups;
                sheet.cells().forEach(RangeRef(data->r0, c, data->r1, c),
                                      [&](std::int64_t r, std::int64_t col, const CellView& cell) {
                                          // Formula results are left out, as ruleTextResults deals
                                          // with those. Blanks, errors and empty texts match no
                                          // group and so do not make a column mixed.
                                          if (cell.formula || cell.isSpill) return;
                                          const Value& v = cell.value;
                                          if (v.isBool()) groups[0].push_back({r, col});
                                          if (v.isNumber()) groups[1].push_back({r, col});
                                          if (v.isText() && !v.textView().empty())
                                              groups[2].push_back({r, col});
                                      });
                std::vector<std::size_t> order;
                for (std::size_t g = 0; g < groups.size(); ++g)
                    if (!groups[g].empty()) order.push_back(g);
                // A column that is empty or holds a single type ends here, so at least one odd
                // cell exists below.
                if (order.size() < 2) continue;
                // The stable sort settles ties by group index: with five numbers and five texts
                // the numbers come first and the texts are called odd.
                std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
                    return groups[x].size() > groups[y].size();
                });
                std::string counts;
                std::vector<CellRef> odd;
                for (std::size_t k = 0; k < order.size(); ++k) {
                    const auto& g = groups[order[k]];
                    counts +=
                        (k ? ", " : "") + std::to_string(g.size()) + " " + std::string(typeNames[order[k]]);
                    // The group at position 0 is the majority and is counted, but not listed as
                    // odd.
                    if (k > 0) odd.insert(odd.end(), g.begin(), g.end());
                }
                // The groups were appended one after another, so with two odd types the cells are
                // not yet in sheet order.
                std::sort(odd.begin(), odd.end());
                std::string evidence = tableColumnLabel(table, c) + " mixes types: " + counts +
                                       ". The odd ones out: " + list(odd, itemsInEvidence) + ".";
                add({AuditRule::mixedTypesInTableColumn, AuditSeverity::warning,
                     static_cast<std::int64_t>(si), std::move(odd), std::move(evidence),
                     "A data column should hold one type. Stray text among numbers (or the reverse) is "
                     "skipped by "
                     "aggregates and breaks sorting, filtering and lookups.",
                     "Correct the odd cells so that the whole column has the same type."});
            }
        }
    }
}

// Runs one check, the report lambda, over two kinds of blocks: the data columns of tables, then
// vertical runs of formulas outside them. Tables come first because their ranges decide which
// formulas the second part may take.
void ModelAuditor::Scan::ruleTextResults() {
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto sheetIndex = static_cast<std::int64_t>(si);
        const Sheet& sheet = *wb.sheets[si];
        auto report = [&](const std::vector<CellRef>& block, const std::string& label) {
            // The total counts numbers, texts and other non-blank, non-error values, and is the
            // base of the numeric share.
            std::int64_t numbers = 0, total = 0;
            std::vector<CellRef> texts;
            for (const CellRef& at : block) {
                const auto cell = sheet.cells().find(at.row, at.col);
                if (!cell) continue;
                const Value& v = cell->computed();
                switch (v.kind()) {
                    case Value::Kind::text:
                        // Unless the option asks for them, empty texts are treated like blanks and
                        // leave before the total is raised, so they do not lower the numeric
                        // share.
                        if (v.textView().empty() && !options.flagEmptyTextResults) break;
                        ++total;
                        // A text constant counts but is not a result, nor is a formula that only gives text.
                        if (cell->formula) {
                            const FormulaCell* f = formula(sheetIndex, at);
                            if (!f || !textOnly(f->expr, wb, sheetIndex)) texts.push_back(at);
                        }
                        break;
                    case Value::Kind::number:
                        ++numbers, ++total;
                        break;
                    case Value::Kind::blank:
                    // Blanks and errors count on neither side: eight numbers and two errors still
                    // make a share of 1.
                    case Value::Kind::error:
                        break;
                    default:
                        ++total;
                        break;
                }
            }
            // A text in the list has also raised the total, so testing the list first rules out a
            // division by zero. Nine numbers and one text give 0.9, which is reported when the
            // required share is 0.9 or less.
            if (texts.empty() ||
                static_cast<double>(numbers) / static_cast<double>(total) < options.numericColumnShare)
                return;
            const CellRef first = texts.front();
            // The lookup can give null, in which case the evidence shows nothing after the equals
            // sign.
            const FormulaCell* f = formula(sheetIndex, first);
            std::string evidence = label + ": " + std::to_string(numbers) + " of " + std::to_string(total) +
                                   " values are numbers, but " + list(texts, itemsInEvidence) + " return" +
                                   (texts.size() == 1 ? "s" : "") + " text, e.g. " + a1(first) +
                                   ": =" + (f ? text(f->expr) : std::string()) + " \u2192 " +
                                   FormulaIntel::preview(sheet.value(first.row, first.col), previewLimit) +
                                   ".";
            // The evidence has to be complete before this call, since the list of cells is moved
            // into the finding.
            add({AuditRule::textResultInNumericColumn, AuditSeverity::warning, sheetIndex, std::move(texts),
                 std::move(evidence),
                 "Text in a numeric column is ignored by SUM and AVERAGE and turns arithmetic on it into "
                 "#VALUE!.",
                 "Return a number (or a real blank / NA()) instead of text, or keep the text in a separate "
                 "column."});
        };

        std::vector<RangeRef> tableRanges;
        for (const TableDef& table : sheet.meta().tables) {
            const auto data = table.dataRange();
            if (!data) continue;
            // The full range is kept, header included, although the blocks below cover data rows
            // alone. A formula in a header therefore does not join a run outside the table.
            tableRanges.push_back(table.range);
            for (std::int64_t c = data->c0; c <= data->c1; ++c) {
                std::vector<CellRef> block;
                for (std::int64_t r = data->r0; r <= data->r1; ++r) block.push_back({r, c});
                report(block, tableColumnLabel(table, c));
            }
        }
        std::map<std::int64_t, std::vector<std::int64_t>>
            rowsByColumn;  // rows ascending: the list is row-major
        for (const FormulaCell& f : formulas[si]) {
            const bool inTable = std::any_of(tableRanges.begin(), tableRanges.end(),
                                             [&](const RangeRef& r) { return r.contains(f.row, f.col); });
            if (!inTable) rowsByColumn[f.col].push_back(f.row);
        }
        // A run needs one cell more than the run length option and never fewer than four: an
        // option of 5 asks for 6, an option of 2 still for 4.
        const auto shortest = static_cast<std::size_t>(std::max<std::int64_t>(options.runLength + 1, 4));
        for (const auto& [col, rows] : rowsByColumn) {
            // Splits the rows into stretches without a gap: 2, 3, 4, 5, 9 give a run of four and a
            // single row, which is too short. A constant or an empty cell between formulas is not
            // in the list and so ends a run.
            for (std::size_t start = 0; start < rows.size();) {
                std::size_t end = start + 1;
                while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
                if (end - start >= shortest) {
                    std::vector<CellRef> block;
                    for (std::size_t k = start; k < end; ++k) block.push_back({rows[k], col});
                    report(block, "Formula column " + RangeRef(rows[start], col, rows[end - 1], col).a1());
                }
                // Continuing at the end of the run visits each row once and never reports a part
                // of a longer run.
                start = end;
            }
        }
    }
}

}  // namespace Audit
