// Recalculate, Set cell, Fill formula, Sort range, Format range and the sheet steps: edits of the run's
// workbook through its calculation engine, each with its undo label.

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzAutomation::Steps {

using DiduzCore::RangeRef;

namespace WorkbookFacts {

// Implements the workflow steps that change cells, formats and sheets. Each step reads its
// settings, resolves the sheet and range through the RunContext, edits through ctx.calc and
// returns a message with outputs; bad settings are thrown as WorkflowError. The two WorkbookFacts
// functions only read: this one counts formulas and error values over all sheets, the other names
// the error cells, and recalculate uses both for its report. A spill cell is passed over when
// errors are counted.
Counts formulaCounts(const DiduzCore::Workbook& workbook) {
    Counts out;
    for (const auto& sheet : workbook.sheets)
        sheet->cells().forEachAll([&](std::int64_t, std::int64_t, const DiduzCore::CellView& view) {
            if (view.formula) ++out.formulas;
            if (view.isSpill) return;
            if (view.computed().scalar().isError()) ++out.errors;
        });
    return out;
}

// Lists error cells as a quoted sheet name with an A1 reference, paired with the error's text,
// sheet by sheet in workbook order. With an area, only the sheet at that index is read, and only
// inside the range. The limit holds across sheets: at 20, a first sheet with 15 errors leaves room
// for 5 from the next.
std::vector<std::pair<std::string, std::string>> errorCells(const DiduzCore::Workbook& workbook,
                                                            std::optional<std::pair<std::int64_t, RangeRef>> area,
                                                            std::size_t limit) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < workbook.sheets.size() && out.size() < limit; ++i) {
        if (area && static_cast<std::int64_t>(i) != area->first) continue;
        const auto& sheet = *workbook.sheets[i];
        std::vector<std::pair<DiduzCore::CellRef, std::string>> found;
        const auto visit = [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
            if (view.isSpill) return;
            const DiduzCore::Value v = view.computed().scalar();
            if (v.isError()) found.push_back({{row, col}, v.description()});
        };
        if (area) sheet.cells().forEach(area->second, visit);
        else sheet.cells().forEachAll(visit);
        // All errors of the sheet are gathered and sorted before the limit cuts the list, so the
        // ones kept are the first in cell order, whatever order the cell store visits them in.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [cell, text] : found) {
            if (out.size() >= limit) break;
            out.push_back({DiduzCore::FormulaPrinter::quoteSheet(sheet.name()) + "!" + cell.a1(), text});
        }
    }
    return out;
}

}  // namespace WorkbookFacts

// Recalculates the whole workbook and reports how many formulas and error values it then holds.
// Errors fail the step only when failOnErrors is set; otherwise they are just counted in the
// message and outputs.
StepOutcome recalculate(const Settings& s, RunContext& ctx, const std::vector<std::int64_t>& path, const LoopState& state) {
    ctx.requireWorkbook();
    // The engine reports at most every 50 ms; each report becomes a detail line of this step, at the share
    // of the run reached when the step began.
    DiduzCore::CalcEngine::ProgressCallback report;
    // The callback stays empty when nobody listens for progress. It copies the fraction once but
    // holds path, state and ctx by reference, which is sound only because the engine gets it for
    // the call below; it must not be stored beyond this function.
    if (state.progress)
        report = [&, fraction = state.fraction()](std::int64_t done, std::int64_t total) {
            state.progress({WorkflowProgress::Detail{std::to_string(done) + " of " + std::to_string(total) + " formulas"}, path,
                            std::string(title(StepKind::recalculate)), ctx.iteration, fraction});
        };
    // Marking everything dirty makes the engine work through all formulas, not just those whose
    // inputs changed.
    ctx.calc->markAllDirty();
    const auto stats = ctx.calc->recalculate(report, [&ctx] { return ctx.cancel().isCancelled(); });
    // Cancellation is raised before anything is counted, so a half-finished calculation is never
    // reported as a result.
    if (stats.cancelled) throw WorkflowError::cancelled();
    const auto counts = WorkbookFacts::formulaCounts(*ctx.workbook);
    std::string message = "Recalculated " + std::to_string(counts.formulas) + " formula" + plural(counts.formulas);
    if (counts.errors > 0) message += "; " + std::to_string(counts.errors) + " error value" + plural(counts.errors);
    message += ".";
    if (s.flag("failOnErrors") && counts.errors > 0) {
        std::vector<std::string> issues;
        // The list stops at 20 cells while the message carries the full count: with 35 errors it
        // says 35 and names the first 20.
        for (const auto& [where, error] : WorkbookFacts::errorCells(*ctx.workbook, std::nullopt, 20))
            issues.push_back(where + " holds " + error);
        throw WorkflowError::findings(message, issues);
    }
    return {message,
            {{StepOutput::Kind::count, "Formulas", std::to_string(counts.formulas)},
             {StepOutput::Kind::count, "Error values", std::to_string(counts.errors)}},
            {}};
}

namespace {

// Turns the parser's exception into a step failure that quotes the formula, so that the user sees
// which text was refused and why.
DiduzCore::Expr parseFormula(const std::string& text) {
    try {
        return DiduzCore::FormulaParser::parse(text);
    } catch (const DiduzCore::ParseError& e) {
        throw WorkflowError::step("\u201C" + text + "\u201D is not a valid formula: " + e.what());
    }
}

}  // namespace

// Enters the text as input to one cell. The engine parses it with the run's own parser, and a
// ParseError from there becomes a step failure quoting the input.
StepOutcome setCell(const Settings& s, RunContext& ctx) {
    const auto cell = parseWholeCell(s.view("cell"));
    if (!cell) throw WorkflowError::step("\u201C" + s.text("cell") + "\u201D is not a valid cell (example: B2).");
    const std::int64_t sheet = ctx.sheetIndex(s.text("diduz"), false);
    const std::string_view input = s.view("input");
    try {
        ctx.calc->setInput(sheet, cell->row, cell->col, input, ctx.parser());
    } catch (const DiduzCore::ParseError& e) {
        throw WorkflowError::step("\u201C" + std::string(input) + "\u201D is not a valid formula: " + e.what());
    }
    std::string where = ctx.describe(sheet, RangeRef(*cell));
    StepOutcome out;
    // The 5 extra characters are "Set " and the full stop.
    out.message.reserve(where.size() + 5);
    out.message.append("Set ").append(where).append(1, '.');
    // The description is moved away here, so the message above must be built from it first.
    out.outputs.emplace_back(StepOutput::Kind::range, "Cell", std::move(where));
    return out;
}

// Writes one formula at the top left cell of the range and lets the engine fill the rest from it.
// The formula is parsed before the transaction opens, so a malformed one changes nothing.
StepOutcome fillFormula(const Settings& s, RunContext& ctx) {
    const auto [sheet, range] = ctx.boundedRange(s.text("range"));
    ctx.requireWorkbook();
    const std::string formula = s.text("formula");
    const DiduzCore::Expr expr = parseFormula(formula);
    ctx.calc->transaction("Fill Formula", [&] {
        ctx.calc->set(sheet, range.r0, range.c0, DiduzCore::CellInput::formula(expr));
        // The first column is filled down before the whole range is filled right, because the
        // second fill takes each row's formula from that column. For B2:D5 the formula goes to B2,
        // then down B2:B5, then right across B2:D5. A single row or column skips the fill it has
        // no use for.
        if (range.rows() > 1) ctx.calc->fillDown(sheet, RangeRef(range.r0, range.c0, range.r1, range.c0));
        if (range.cols() > 1) ctx.calc->fillRight(sheet, range);
    });
    const std::int64_t n = range.count();
    StepOutcome out{"Wrote " + std::to_string(n) + " formula" + plural(n) + " in " + ctx.describe(sheet, range) + ".", {}, {}};
    out.outputs.push_back(ctx.publish(range, sheet));
    return out;
}

// Sorts the rows of a range by one or more keys, each a column with an optional " asc" or " desc"
// after it. Keys are resolved and the edit rules consulted before the engine moves anything.
StepOutcome sortRange(const Settings& s, RunContext& ctx) {
    const auto [sheet, range] = ctx.boundedRange(s.text("range"));
    ctx.requireWorkbook();
    ctx.settle();
    const auto keysText = s.list("keys");
    if (keysText.empty()) throw WorkflowError::step("Choose at least one column to sort by.");
    const bool header = s.flag("hasHeader");
    std::vector<DiduzCore::CalcEngine::SortKey> keys;
    for (const auto& raw : keysText) {
        // Blanks are trimmed first, since a trailing one would hide the direction suffix from the
        // tests below.
        std::string text = trimBlanks(raw);
        std::string lower = text;
        // Only a copy is lowered, so the direction matches in any case while the column keeps its
        // spelling. The cast to unsigned char is needed because std::tolower is undefined for
        // negative values, which the bytes of UTF-8 text can be.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool ascending = true;
        // "Amount desc" loses its last 5 characters and becomes "Amount", descending; "Amount asc"
        // loses 4. A key with neither suffix sorts ascending.
        if (lower.size() >= 5 && lower.ends_with(" desc")) {
            ascending = false;
            text = text.substr(0, text.size() - 5);
        } else if (lower.size() >= 4 && lower.ends_with(" asc")) {
            text = text.substr(0, text.size() - 4);
        }
        keys.push_back({ctx.column(text, range, sheet, header), ascending});
    }
    // The edit rules refuse a sort that protection forbids or that would move values under merged cells.
    try {
        DiduzCore::EditRules::checkSort(*ctx.workbook, sheet, range);
    } catch (const DiduzCore::EditRuleViolation& e) {
        throw WorkflowError::step(e.message());
    }
    ctx.calc->sort(sheet, range, keys, header);
    std::string joined;
    for (const auto& k : keysText) joined += (joined.empty() ? "" : ", ") + k;
    StepOutcome out{"Sorted " + ctx.describe(sheet, range) + " by " + joined + ".", {}, {}};
    out.outputs.push_back(ctx.publish(range, sheet));
    return out;
}

// Applies only the attributes that were set and leaves the others of each cell as they are. The
// settings are read and checked before the transaction, so an invalid colour stops the step with
// no cell changed.
StepOutcome formatRange(const Settings& s, RunContext& ctx) {
    const auto [sheet, range] = ctx.boundedRange(s.text("range"));
    ctx.requireWorkbook();
    // Empty text means the colour is left alone, which differs from text that is not a colour:
    // that fails the step under the given label.
    const auto colour = [&](const char* key, const char* label) -> std::optional<DiduzCore::RGBA> {
        const std::string text = s.text(key);
        if (text.empty()) return std::nullopt;
        const auto c = DiduzCore::RGBA::fromHexString(text);
        if (!c) throw WorkflowError::step(std::string(label) + " \u201C" + text + "\u201D is not a colour (use RRGGBB).");
        return c;
    };
    const auto fill = colour("fill", "Fill colour");
    const auto textColor = colour("textColor", "Text colour");
    const std::string numberFormat = s.text("numberFormat");
    // Three outcomes: "on" and "off" set the attribute, and anything else gives no value, so the
    // cells keep what they have.
    const auto toggle = [&](const char* key) -> std::optional<bool> {
        const std::string v = s.text(key);
        if (v == "on") return true;
        if (v == "off") return false;
        return std::nullopt;
    };
    const auto bold = toggle("bold"), italic = toggle("italic"), wrap = toggle("wrap");
    const std::string alignment = s.text("alignment");
    const double fontSize = s.number("fontSize"), width = s.number("columnWidth");
    // Styles and column widths go into one transaction, so they share a single undo label.
    ctx.calc->transaction("Format Range", [&] {
        ctx.calc->setStyle(sheet, range, [&](DiduzCore::CellStyle& style) {
            if (!numberFormat.empty()) style.numberFormat = numberFormat;
            if (bold) style.bold = *bold;
            if (italic) style.italic = *italic;
            if (wrap) style.wrap = *wrap;
            if (fill) style.fill = fill;
            if (textColor) style.textColor = textColor;
            if (alignment == "left") style.hAlign = DiduzCore::HAlign::left;
            else if (alignment == "center") style.hAlign = DiduzCore::HAlign::center;
            else if (alignment == "right") style.hAlign = DiduzCore::HAlign::right;
            if (fontSize > 0) style.fontSize = fontSize;
        });
        // Widths belong to the sheet's columns, not to cells: formatting B2:C3 with a width
        // resizes B and C over their full height. A width of zero or less changes none.
        if (width > 0)
            ctx.calc->editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
                for (std::int64_t c = range.c0; c <= range.c1; ++c) meta.colWidths[c] = width;
            });
    });
    const std::string where = ctx.describe(sheet, range);
    return {"Formatted " + where + ".", {{StepOutput::Kind::range, "Range", where}}, {}};
}

StepOutcome renameSheet(const Settings& s, RunContext& ctx) {
    const std::int64_t sheet = ctx.sheetIndex(s.text("from"), false);
    // The old name is copied before the rename, as both the failure and the success message need
    // it.
    const std::string old = ctx.workbook->sheets[static_cast<std::size_t>(sheet)]->name();
    const std::string to = s.text("to");
    if (!ctx.calc->renameSheet(sheet, to))
        throw WorkflowError::step("Cannot rename \u201C" + old + "\u201D to \u201C" + to + "\u201D: the name is invalid or already used.");
    return {"Renamed " + old + " to " + to + ".", {}, {}};
}

StepOutcome addSheet(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    const std::string name = s.text("name");
    // An empty name (a parameter that substituted nothing) would mean the active sheet: refuse it.
    if (name.empty()) throw WorkflowError::step("\u201C\u201D is not a valid sheet name (31 characters at most, none of : \\ / ? * [ ]).");
    if (ctx.workbook->sheetIndex(name)) throw WorkflowError::step("A sheet named \u201C" + name + "\u201D already exists.");
    // The true argument lets the lookup add a sheet that is missing. The duplicate check has to
    // come before it, because an existing name would simply be found and then reported as added.
    ctx.sheetIndex(name, true);
    return {"Added sheet " + name + ".", {}, {}};
}

StepOutcome deleteSheet(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    const std::string name = s.text("name");
    const auto at = ctx.workbook->sheetIndex(name);
    if (!at) throw WorkflowError::step("There is no sheet named \u201C" + name + "\u201D.");
    // The last sheet is refused here, before the engine is asked, so a workbook never ends up
    // without one.
    if (ctx.workbook->sheets.size() == 1)
        throw WorkflowError::step("\u201C" + name + "\u201D is the only sheet; a workbook needs at least one.");
    ctx.calc->removeSheet(*at);
    return {"Deleted sheet " + name + ".", {}, {}};
}

}  // namespace DiduzAutomation::Steps
