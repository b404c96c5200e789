// Open workbook, New workbook and Import file into sheet: the steps that give a run its workbook.

#include <map>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzAutomation/Steps/WorkflowFormats.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/WorkbookReader.hpp"

namespace DiduzAutomation::Steps {

using DiduzCore::RangeRef;

std::string Settings::text(std::string_view name) const {
    const JSONValue* v = step_.member(name);
    return v && v->stringValue() ? *v->stringValue() : std::string();
}
std::string_view Settings::view(std::string_view name) const {
    const JSONValue* v = step_.member(name);
    return v && v->stringValue() ? std::string_view(*v->stringValue()) : std::string_view();
}
bool Settings::flag(std::string_view name) const {
    const JSONValue* v = step_.member(name);
    return v && v->boolValue().value_or(false);
}
double Settings::number(std::string_view name) const {
    const JSONValue* v = step_.member(name);
    return v ? v->numberValue().value_or(0) : 0;
}
std::vector<std::string> Settings::list(std::string_view name) const {
    std::vector<std::string> out;
    const JSONValue* v = step_.member(name);
    if (v && v->arrayValue())
        for (const auto& item : *v->arrayValue())
            if (item.stringValue()) out.push_back(*item.stringValue());
    return out;
}
std::string Settings::nested(std::string_view object, std::string_view name) const {
    const JSONValue* v = step_.member(object);
    if (!v) return "";
    const auto inner = v->at(name);
    return inner && inner->stringValue() ? *inner->stringValue() : std::string();
}

namespace {

DiduzIO::LoadResult load(const std::filesystem::path& url, DiduzIO::FileFormat format, const DiduzIO::LoadOptions& options) {
    DiduzIO::LoadResult result = DiduzIO::WorkbookReader::load(url, format, options);
    if (!result.workbook) throw WorkflowError::step(url.filename().string() + " holds no workbook.");
    return result;
}

std::vector<std::string> issueTexts(const DiduzIO::LoadResult& result) {
    std::vector<std::string> out;
    for (const auto& issue : result.issues) out.push_back(WorkflowFormats::describe(issue));
    return out;
}

}  // namespace

StepOutcome openWorkbook(const Settings& s, RunContext& ctx) {
    const std::string path = s.text("path");
    const auto url = ctx.readURL(path, "Workbook", false);
    const auto final = WorkflowPaths::resolve(trimBlanks(path), ctx.host().baseDirectory());
    DiduzIO::LoadResult result = load(url, WorkflowFormats::readable(url, ""), {});
    StepOutcome out;
    out.issues = issueTexts(result);
    if (result.hasMacros) out.issues.push_back("The file contains macros. They are kept when saving as .xlsm and are never run.");
    if (result.hasExternalLinks) out.issues.push_back("The file links to other workbooks; linked values are not refreshed.");
    ctx.adopt(result.workbook, final, std::move(result.preserved), true);
    const auto sheets = static_cast<std::int64_t>(ctx.workbook->sheets.size());
    out.message = "Opened " + final.filename().string() + ": " + std::to_string(sheets) + " sheet" + plural(sheets) + ", " +
                  std::to_string(ctx.calc->formulaCount()) + " formulas.";
    out.outputs.push_back({StepOutput::Kind::count, "Sheets", std::to_string(sheets)});
    return out;
}

StepOutcome newWorkbook(const Settings& s, RunContext& ctx) {
    const std::string name = s.text("diduzName");
    if (!DiduzCore::Workbook::isValidSheetName(name)) throw WorkflowError::step("\u201C" + name + "\u201D is not a valid sheet name.");
    ctx.adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{name}), std::nullopt, std::nullopt, true);
    return {"Created a workbook with sheet " + name + ".", {}, {}};
}

namespace {

DiduzIO::LoadOptions importOptions(const Settings& s) {
    DiduzIO::LoadOptions options;
    const std::string delimiter = s.text("delimiter");
    std::string lower = delimiter;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "tab" || delimiter == "\\t") options.csv.delimiter = "\t";
    else if (!delimiter.empty()) options.csv.delimiter = delimiter.substr(0, 1);
    if (s.flag("decimalComma")) options.csv.decimalComma = true;
    options.csv.inferTypes = s.flag("inferTypes");
    return options;
}

}  // namespace

StepOutcome importFile(const Settings& s, RunContext& ctx) {
    const auto url = ctx.readURL(s.text("path"), "File", false);
    const std::string fileName = url.filename().string();
    DiduzIO::LoadResult result = load(url, WorkflowFormats::readable(url, s.text("format")), importOptions(s));
    const DiduzCore::Workbook& source = *result.workbook;
    const std::string sourceName = s.text("sourceDiduz");
    DiduzCore::SheetPtr from;
    if (!sourceName.empty()) {
        from = source.sheet(sourceName);
        if (!from) {
            std::string names;
            for (const auto& v : source.sheets) names += (names.empty() ? "" : ", ") + v->name();
            throw WorkflowError::step(fileName + " has no sheet named \u201C" + sourceName + "\u201D. Sheets: " + names + ".");
        }
    } else {
        if (source.sheets.empty()) throw WorkflowError::step(fileName + " has no sheet.");
        from = source.sheets.front();
    }
    const auto area = from->cells().usedRange(true);
    if (!area) throw WorkflowError::step(fileName + " holds no data.");
    std::string target = s.text("diduz");
    if (target.empty()) target = WorkflowFormats::sheetName(url, ctx.workbook.get());
    if (!ctx.workbook) {
        if (!DiduzCore::Workbook::isValidSheetName(target)) throw WorkflowError::step("\u201C" + target + "\u201D is not a valid sheet name.");
        ctx.adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{target}), std::nullopt, std::nullopt, true);
    }
    const auto cell = parseWholeCell(s.text("cell"));
    if (!cell) throw WorkflowError::step("\u201C" + s.text("cell") + "\u201D is not a valid cell (example: B2).");
    const std::int64_t sheet = ctx.sheetIndex(target, true);
    ctx.requireWorkbook();
    const std::int64_t R = area->rows(), C = area->cols();
    if (cell->row + R - 1 > DiduzCore::Limits::maxRows - 1 || cell->col + C > DiduzCore::Limits::maxCols)
        throw WorkflowError::step(std::to_string(R) + " rows \u00D7 " + std::to_string(C) + " columns do not fit in the sheet at " + cell->a1() + ".");
    std::int64_t written = 0;
    // Without undo recording even when this step made the engine (see WorkflowEngine::runStep).
    ctx.calc->withoutUndoRecording([&] { ctx.calc->transaction("Import File", [&] {
        const DiduzCore::Sheet& to = *ctx.workbook->sheets[static_cast<std::size_t>(sheet)];
        if (s.flag("replaceExisting")) {
            if (const auto used = to.cells().usedRange(true); used && used->r1 >= cell->row)
                ctx.calc->clear(sheet, RangeRef(cell->row, cell->col, std::max(cell->row + R - 1, used->r1), cell->col + C - 1),
                                DiduzCore::ClearMode::contents);
        }
        std::map<std::string, std::vector<DiduzCore::CellRef>> formats;
        const auto copy = [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
            const DiduzCore::Value value = view.computed().scalar();
            if (value.isBlank()) return;
            const DiduzCore::CellRef at(cell->row + row - area->r0, cell->col + col - area->c0);
            ctx.calc->set(sheet, at.row, at.col, DiduzCore::CellInput::value(value));
            ++written;
            const std::string& code = source.styles[view.style].numberFormat;
            if (code != "General") formats[code].push_back(at);
        };
        // The loaded workbook is the step's own: each column is let go once it is copied, so that the run
        // holds little more than one copy of the cells at any time.
        DiduzCore::CellStore& loaded = from->cells();
        for (std::int64_t c = area->c0; c <= area->c1; ++c) {
            loaded.forEach(RangeRef(area->r0, c, area->r1, c), copy);
            loaded.replaceColumn(c, std::map<std::int64_t, DiduzCore::Cell>{});
        }
        for (const auto& [code, cells] : formats)
            for (const auto& at : cells)
                ctx.calc->setStyle(sheet, RangeRef(at), [&](DiduzCore::CellStyle& style) { style.numberFormat = code; });
    }); });
    StepOutcome out;
    out.issues = issueTexts(result);
    if (sourceName.empty() && source.sheets.size() > 1)
        out.issues.push_back(fileName + " has " + std::to_string(source.sheets.size()) + " sheets; only \u201C" +
                             source.sheets.front()->name() + "\u201D was imported.");
    out.message = "Imported " + std::to_string(R) + " rows \u00D7 " + std::to_string(C) + " columns (" + std::to_string(written) +
                  " cells) from " + fileName + ".";
    out.outputs.push_back(ctx.publish(RangeRef(cell->row, cell->col, cell->row + R - 1, cell->col + C - 1), sheet));
    out.outputs.push_back({StepOutput::Kind::count, "Rows", std::to_string(R)});
    return out;
}

}  // namespace DiduzAutomation::Steps
