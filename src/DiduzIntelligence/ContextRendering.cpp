/*
 * Builds the line-based text that describes a sheet, a formula, a table, audit findings or a
 * report to the model. Names, labels and formulas pass through the small helpers at the top, which
 * neutralise them and, where bars separate the values of a line, escape the bars as well. The
 * three rendered overloads assemble their whole text first and hand it to PromptData::block
 * together with the budget, while the two text functions add whole lines and count characters as
 * they go. Nothing is kept between calls.
 */
#include "DiduzIntelligence/ContextRendering.hpp"

#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/NumberVerifier.hpp"
#include "DiduzIntelligence/PromptData.hpp"

namespace DiduzIntelligence {

namespace {

std::string Q(std::string_view x) { return PromptData::quoted(x, 64); }
std::string N(std::string_view x) { return PromptData::neutralise(PromptData::flatten(x)); }
using Detail::escapeBars;
// For a value inside a bar-separated line. The bar is escaped after neutralising, so a|b comes out
// as a\|b and still reads as one value.
std::string P(std::string_view x) { return escapeBars(N(x)); }
// The order matters: the text is neutralised before the cut, so n counts what will be shown, and
// bars are escaped after it, so the cut cannot separate a backslash from its bar. Each escaped bar
// adds a character after the cut, so the result can be longer than n.
std::string C(std::string_view x, std::int64_t n) { return escapeBars(N(Detail::clip(N(x), n))); }
std::string F(double x) { return NumberVerifier::format(x); }
std::string I(std::int64_t x) { return std::to_string(x); }

// The separator goes before every item except the first, so an empty list gives an empty string
// and one item gives no separator.
template <class T, class Fn>
std::string joined(const std::vector<T>& items, std::string_view sep, Fn fn) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : std::string()) + fn(items[i]);
    return out;
}

void cellLines(std::string& out, const std::vector<LabelledCell>& cells, std::size_t limit) {
    // The limit is compared with the real size, so a caller that wants all cells can pass
    // SIZE_MAX.
    for (std::size_t i = 0; i < std::min(limit, cells.size()); ++i) {
        const auto& c = cells[i];
        out += "- " + c.address + (c.label ? " [" + N(*c.label) + "]" : "") + ": " + N(c.content) + "\n";
    }
}

}  // namespace

namespace ContextRendering {

std::string structureText(const SheetContext& ctx, bool compact) {
    // Compact applies the same cap of six to inputs, formulas and outputs separately, so up to
    // eighteen lines can remain. The counts in the first line still describe the whole sheet.
    const std::size_t limit = compact ? 6 : SIZE_MAX;
    const SheetFacts& f = ctx.facts;
    std::string out = "Structure: " + I(f.cellCount) + " filled cells, " + I(f.formulaCount) + " formulas, " +
                      I(f.constantCount) + " constants.\n";
    // A section without entries is left out together with its heading, so the model never reads an
    // empty list; the same holds for formulas and outputs below.
    if (!f.inputs.empty()) {
        out += "Inputs (constants read by formulas):\n";
        cellLines(out, f.inputs, limit);
    }
    if (!f.keyFormulas.empty()) {
        out += "Formulas:\n";
        for (std::size_t i = 0; i < std::min(limit, f.keyFormulas.size()); ++i) {
            const auto& k = f.keyFormulas[i];
            out += "- " + k.extent + (k.label ? " [" + N(*k.label) + "]" : "") + ": " + N(k.formula) + "\n";
        }
    }
    if (!f.outputs.empty()) {
        out += "Outputs (formulas that no other formula reads):\n";
        cellLines(out, f.outputs, limit);
    }
    return out;
}

std::string rendered(const SheetContext& ctx, std::optional<std::int64_t> maxCharacters, bool includeStructure) {
    // Without an explicit budget the context's own limit applies, and then reduced is false
    // because the comparison is strict. Only a caller asking for less than that limit gets the
    // shorter form.
    const std::int64_t budget = maxCharacters.value_or(ctx.limits.maxCharacters);
    const bool reduced = budget < ctx.limits.maxCharacters;
    std::string t = "Sheet " + Q(ctx.sheetName);
    if (!ctx.otherSheets.empty()) t += " (other sheets: " + joined(ctx.otherSheets, ", ", Q) + ")";
    t += ". Used range: " + ctx.usedRange.value_or("empty") + ".\n";
    t += "Active cell: " + ctx.activeCell +
         (ctx.activeCellContent.empty() ? std::string(" (empty)") : ", containing " + N(ctx.activeCellContent)) +
         ". Selection: " + ctx.selection + ".\n";
    // Both ends are needed before any row range is written. The flag guards every dereference of
    // the two optionals, here and in the column lines.
    const bool rows = ctx.firstDataRow && ctx.lastDataRow;
    if (ctx.region) {
        t += "Data block " + *ctx.region + (ctx.hasHeader ? " with a header row" : " without a header row");
        if (rows) t += "; data rows " + I(*ctx.firstDataRow) + " to " + I(*ctx.lastDataRow);
        t += ".\n";
    }
    if (ctx.activeBlock) t += "The active cell belongs to another, smaller block: " + *ctx.activeBlock + ".\n";
    if (!ctx.columns.empty()) {
        t += "Columns:\n";
        for (const auto& c : ctx.columns) {
            t += "- " + c.letter + ": " + Q(c.name) + " (" + c.type + ")";
            // With column C and data rows 2 to 40 this writes C2:C40, a range the model can put
            // into a formula as it stands.
            if (rows) t += ", data in " + c.letter + I(*ctx.firstDataRow) + ":" + c.letter + I(*ctx.lastDataRow);
            t += "\n";
        }
    }
    if (!ctx.sampleRows.empty()) {
        t += "First rows (sheet row number, then the values in column order):\n";
        // The reduced form keeps two sample rows at most, and min covers a sheet that has fewer.
        const std::size_t n = reduced ? std::min<std::size_t>(2, ctx.sampleRows.size()) : ctx.sampleRows.size();
        // Bars inside a value are escaped by P, so the number of separators in the line still
        // matches the number of values.
        for (std::size_t i = 0; i < n; ++i) t += joined(ctx.sampleRows[i], " | ", P) + "\n";
    }
    // Nearby labels are the one section that the reduced form drops entirely; the others are kept
    // or shortened.
    if (!reduced && !ctx.nearbyLabels.empty()) t += "Labels near the active cell: " + joined(ctx.nearbyLabels, "; ", N) + "\n";
    if (!ctx.definedNames.empty())
        t += "Defined names: " + joined(ctx.definedNames, "; ", [](const auto& n) { return N(n.name) + " = " + N(n.refersTo); }) + "\n";
    if (!ctx.tables.empty())
        t += "Tables: " + joined(ctx.tables, "; ", [](const auto& tb) {
                 return Q(tb.name) + " (" + tb.range + ": " + joined(tb.columns, ", ", Q) + ")";
             }) + "\n";
    // The reduced flag doubles as the compact flag, so a small budget also shortens the structure
    // lists.
    if (includeStructure) t += structureText(ctx, reduced);
    // The budget is applied to the finished text, so the sections above need not count their own
    // length.
    return PromptData::block(t, budget);
}

std::string rendered(const FormulaContext& ctx, std::int64_t maxCharacters) {
    // Unlike the sheet form, the threshold is a fixed 6000 characters: 5999 gives at most 8
    // references and 12 steps, 6000 gives all that the context holds.
    const bool reduced = maxCharacters < 6000;
    std::string t = "Cell " + ctx.cell + " on sheet " + Q(ctx.sheet) + " contains the formula " + N(ctx.formula) + "\n";
    t += "Its computed result is: " + N(ctx.result) + "\n";
    if (!ctx.summary.empty()) t += "Structure: " + N(ctx.summary) + "\n";
    if (!ctx.functions.empty()) {
        t += "Functions used:\n";
        // A function the app does not have has no signature: its line names it as the formula writes it.
        for (const auto& f : ctx.functions)
            t += "- " + N(f.signature.empty() ? f.name : f.signature) + ": " +
                 (f.isKnown ? N(f.summary) : std::string("NOT a function of this app")) + "\n";
    }
    if (!ctx.references.empty()) {
        t += "Referenced cells (current values):\n";
        const std::size_t n = reduced ? std::min<std::size_t>(8, ctx.references.size()) : ctx.references.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto& r = ctx.references[i];
            t += "- " + N(r.address) + (r.label ? " [" + N(*r.label) + "]" : "") + " = " + N(r.value) + "\n";
        }
    }
    if (!ctx.steps.empty()) {
        t += "Evaluation steps computed by the engine, in order:\n";
        const std::size_t n = reduced ? std::min<std::size_t>(12, ctx.steps.size()) : ctx.steps.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto& s = ctx.steps[i];
            // Numbered by place in the list: the explainer's own index already counts from 1.
            t += I(static_cast<std::int64_t>(i) + 1) + ". " + N(s.expression) + " → " + N(s.value) + (s.note ? " (" + N(*s.note) + ")" : "") + "\n";
        }
    }
    // The flag comes from the context and tells of steps or references left out when it was built.
    if (ctx.isTruncated) t += "(Some steps or references were omitted.)\n";
    return PromptData::block(t, maxCharacters);
}

std::string rendered(const TableProfile& p, std::int64_t maxCharacters) {
    // The same threshold as for formulas, seen from the other side: at 6000 or more each column
    // also gets its deviation, quartiles and sum, and up to three frequent values instead of one.
    const bool full = maxCharacters >= 6000;
    std::string t = "Table" + (p.tableName ? " " + Q(*p.tableName) : std::string()) + " in " + p.range + " on sheet " + Q(p.sheet) +
                    ": " + I(p.rowCount) + " data rows, " + I(static_cast<std::int64_t>(p.columns.size())) + " columns" +
                    (p.hasHeader ? ".\n" : " (no header row; columns are named Column1, Column2…).\n");
    for (const auto& c : p.columns) {
        t += "- " + Q(c.name) + " (column " + c.letter + ", " + c.type + "): " + I(c.count) + " values, " + I(c.missing) +
             " missing (" + F(c.missingPercent) + "%), " + I(c.distinct) + " distinct";
        // Appends to the current column line only when the statistic exists, so a column without
        // numeric figures simply has a shorter line.
        const auto stat = [&](const char* label, const std::optional<double>& v) {
            if (v) t += std::string(", ") + label + " " + F(*v);
        };
        stat("min", c.min);
        stat("max", c.max);
        stat("mean", c.mean);
        stat("median", c.median);
        if (full) {
            stat("standard deviation", c.standardDeviation);
            stat("first quartile", c.q1);
            stat("third quartile", c.q3);
            stat("sum", c.sum);
        }
        // A date span is written only when both ends are known.
        if (c.earliest && c.latest) t += ", from " + *c.earliest + " to " + *c.latest;
        if (!c.topValues.empty()) {
            // The list is cut to n before joining; n never exceeds its size, which keeps the
            // iterator range valid.
            const std::size_t n = std::min<std::size_t>(full ? 3 : 1, c.topValues.size());
            std::vector<TableProfile::TopValue> top(c.topValues.begin(), c.topValues.begin() + static_cast<std::ptrdiff_t>(n));
            t += "; most frequent: " + joined(top, ", ", [](const auto& v) { return Q(v.value) + " (" + I(v.count) + ")"; });
        }
        t += "\n";
    }
    if (p.isTruncated) t += "(More columns exist; they are not listed.)\n";
    return PromptData::block(t, maxCharacters);
}

}  // namespace ContextRendering

namespace FindingRendering {

// Stops at the first finding that does not fit, so the output is an unbroken run from the start of
// the list and a later, shorter finding is not tried. The caller's order therefore decides which
// findings are kept. An empty list, or a first line over the budget, gives an empty string.
std::string text(const std::vector<AuditFindingSummary>& findings, std::int64_t maxCharacters) {
    std::string out;
    std::int64_t length = 0;
    for (const auto& f : findings) {
        // The id is the one field written without a length cut, because a shortened id would no
        // longer equal the finding's own. The other fields are clipped one by one, so a single
        // long text cannot use up the budget.
        const std::string line = "- id: " + P(f.id) + " | " + C(f.severity, 20) + " | " + C(f.rule, 80) + " | at " +
                                 C(f.location, 80) + " | evidence: " + C(f.evidence, 140) + " | why: " + C(f.explanation, 160) +
                                 " | recommended: " + C(f.recommendedAction, 140) + "\n";
        // Counted in user-perceived characters and not in bytes, with the escapes and the line
        // break included.
        const auto n = static_cast<std::int64_t>(Detail::length(line));
        if (length + n > maxCharacters) break;
        out += line;
        length += n;
    }
    return out;
}

}  // namespace FindingRendering

namespace ReportRendering {

// Rows past the 60th and cells past the 12th are dropped without a mark; the truncation line
// appears only when the budget ends the table. That line is not counted, so it comes on top of
// maxCharacters.
std::string text(const std::vector<std::vector<std::string>>& rows, std::int64_t maxCharacters) {
    std::string out;
    std::int64_t length = 0;
    for (std::size_t r = 0; r < std::min<std::size_t>(60, rows.size()); ++r) {
        std::string line;
        // Each cell is clipped to 28 characters before its bars are escaped, so one long cell
        // cannot push out the rest of its row.
        for (std::size_t c = 0; c < std::min<std::size_t>(12, rows[r].size()); ++c) line += (c ? " | " : "") + C(rows[r][c], 28);
        line += "\n";
        const auto n = static_cast<std::int64_t>(Detail::length(line));
        if (length + n > maxCharacters) {
            out += "[table truncated]\n";
            break;
        }
        out += line;
        length += n;
    }
    return out;
}

}  // namespace ReportRendering

}  // namespace DiduzIntelligence
