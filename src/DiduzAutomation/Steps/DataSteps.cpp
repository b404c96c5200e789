// Import dataset, Load range into dataset, Run SQL query, Run transform and Create pivot table: the steps
// that work in the run's data engine, and the delivery of a query's result into a sheet or a dataset.

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/PivotValue.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzData/Pivot/PivotEngine.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/Timer.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation::Steps {

using DiduzCore::RangeRef;
namespace Pivot = DiduzData::Pivot;

namespace {

std::string times(std::int64_t rows, std::int64_t cols) {
    return std::to_string(rows) + " rows \u00D7 " + std::to_string(cols) + " columns";
}

std::vector<StepOutput> datasetOutputs(const std::string& name, std::int64_t rows) {
    return {{StepOutput::Kind::dataset, "Dataset", name}, {StepOutput::Kind::count, "Rows", std::to_string(rows)}};
}

}  // namespace

// A lazy import registers a view over the file, while the other path imports its contents. Both
// leave a dataset under the given name, so the rest of the step is the same.
StepOutcome importDataset(const Settings& s, RunContext& ctx) {
    const auto url = ctx.readURL(s.text("path"), "Data file", false);
    const std::string name = s.text("name");
    auto& engine = ctx.data();
    const DiduzData::DatasetInfo info =
        s.flag("lazy") ? engine.registerView(url, name) : engine.importFile(url, name);
    // The row count is optional in the returned info; the engine is asked only when it is absent.
    const std::int64_t rows = info.rowCount ? *info.rowCount : engine.rowCount(name);
    // Set only once the import has succeeded, since a failure throws before this point and leaves
    // the earlier values in place.
    ctx.variables["last.dataset"] = name;
    ctx.variables["last.rows"] = std::to_string(rows);
    const auto cols = static_cast<std::int64_t>(info.columns.size());
    return {std::string(s.flag("lazy") ? "Linked " : "Imported ") + url.filename().string() + " as dataset " + name + ": " +
                times(rows, cols) + ".",
            datasetOutputs(name, rows),
            {}};
}

// Reads the range through the calculation engine into the run's data engine, then records the
// dataset name in the run's variables.
StepOutcome rangeToDataset(const Settings& s, RunContext& ctx) {
    const auto [sheet, range] = ctx.range(s.text("range"));
    ctx.requireWorkbook();
    ctx.settle();
    const std::string name = s.text("name");
    const auto info = DiduzData::SheetExchange::importRange(ctx.data(), *ctx.calc, sheet, range, name, s.flag("hasHeader"));
    const std::int64_t rows = info.rowCount.value_or(0);
    ctx.variables["last.dataset"] = name;
    return {"Loaded " + ctx.describe(sheet, range) + " as dataset " + name + ": " +
                times(rows, static_cast<std::int64_t>(info.columns.size())) + ".",
            datasetOutputs(name, rows),
            {}};
}

// Declared ahead because the wrapper below, which adds the cancel watch, calls it before its
// definition.
StepOutcome deliverNow(const std::string& sql, const std::vector<DiduzData::DataValue>& parameters, const Settings& s,
                       RunContext& ctx);

// The statement runs under the run's cancel flag. An interrupt reaches only a statement that is running,
// so a cancel that came just before the statement began would be lost; the progress ticks pass it on
// again while the statement runs.
StepOutcome deliver(const std::string& sql, const std::vector<DiduzData::DataValue>& parameters, const Settings& s,
                    RunContext& ctx) {
    auto& engine = ctx.data();
    ctx.checkCancelled();
    // Static, so every delivery shares one serial queue rather than creating its own.
    static Platform::SerialQueue watch("ai.tarnwick.zelk.workflow.statement-watch");
    // The callback holds references to the context and the engine, so the timer must be stopped
    // before this function returns or throws; both paths below do so. A cancel reaches a running
    // statement within about 50 ms.
    Platform::Timer again = Platform::Timer::repeating(watch, std::chrono::milliseconds(50), [&ctx, &engine] {
        if (ctx.cancel().isCancelled()) engine.interrupt();
    });
    try {
        StepOutcome out = deliverNow(sql, parameters, s, ctx);
        again.stop();
        return out;
    } catch (...) {
        again.stop();  // waits for a firing in flight, which may still use the engine
        throw;
    }
}

// Runs the statement once, either as a new dataset or as a block of cells, as the nested output
// setting chooses. It has no cancel handling of its own, so callers go through the wrapper above.
StepOutcome deliverNow(const std::string& sql, const std::vector<DiduzData::DataValue>& parameters, const Settings& s,
                       RunContext& ctx) {
    auto& engine = ctx.data();
    if (s.nested("output", "kind") == "dataset") {
        const std::string name = s.nested("output", "dataset");
        const auto info = engine.createTable(name, sql, parameters, true);
        const std::int64_t rows = info.rowCount ? *info.rowCount : engine.rowCount(name);
        ctx.variables["last.dataset"] = name;
        ctx.variables["last.rows"] = std::to_string(rows);
        return {"Stored " + times(rows, static_cast<std::int64_t>(info.columns.size())) + " as dataset " + name + ".",
                datasetOutputs(name, rows),
                {}};
    }
    const std::string cellText = s.nested("output", "cell");
    const auto cell = parseWholeCell(cellText);
    // The target cell is checked before the sheet is looked up and the query runs, so a mistyped
    // cell costs no query time and changes nothing.
    if (!cell) throw WorkflowError::step("\u201C" + cellText + "\u201D is not a valid cell (example: B2).");
    const std::int64_t sheet = ctx.sheetIndex(s.nested("output", "diduz"), true);
    ctx.requireWorkbook();
    const RangeRef block =
        DiduzData::SheetExchange::materializeQuery(engine, sql, parameters, *ctx.calc, sheet, *cell, true, true);
    // One less than the rows in the block, because its first row holds the column headers: a block
    // from row index 1 to 11 reports 10 rows.
    const std::int64_t rows = block.r1 - block.r0;
    StepOutcome out{"Wrote " + times(rows, block.cols()) + " to " + ctx.describe(sheet, block) + ".", {}, {}};
    out.outputs.push_back(ctx.publish(block, sheet));
    out.outputs.push_back({StepOutput::Kind::count, "Rows", std::to_string(rows)});
    return out;
}

StepOutcome runSQL(const Settings& s, RunContext& ctx) { return deliver(s.text("sql"), {}, s, ctx); }

// An inline pipeline wins over a saved one. Whichever is used, its source is resolved and loaded
// first, then its steps are compiled to one SQL statement, which goes through the same delivery as
// a plain SQL step.
StepOutcome runTransform(const Settings& s, RunContext& ctx) {
    DiduzData::Transform::TransformPipeline pipeline;
    const JSONValue* inline_ = s.member("pipeline");
    // A member that is present but null counts as absent, so the saved transform is looked up
    // instead.
    if (inline_ && !inline_->isNull()) {
        pipeline = DiduzData::Transform::JSON::decodePipeline(inline_->toJSON());
    } else {
        ctx.requireWorkbook();
        const std::string id = s.text("pipelineID");
        const auto all = DiduzData::Transform::TransformStore::all(*ctx.workbook);
        // The setting may hold either an id or a name; both are compared without regard to case.
        const auto folded = Platform::caseFold(id);
        const auto byID = std::find_if(all.begin(), all.end(), [&](const auto& p) { return Platform::caseFold(p.id.string()) == folded; });
        const auto byName = std::find_if(all.begin(), all.end(), [&](const auto& p) { return Platform::caseFold(p.name) == folded; });
        if (byID == all.end() && byName == all.end()) {
            std::string message = "The workbook has no transform named \u201C" + id + "\u201D.";
            if (!all.empty()) {
                std::string names;
                for (const auto& p : all) names += (names.empty() ? "" : ", ") + p.name;
                message += " Available: " + names + ".";
            }
            throw WorkflowError::step(message);
        }
        // An id match is preferred when the same text is also the name of another transform. The
        // pipeline is copied, so the source changes below do not reach the saved transform.
        pipeline = byID != all.end() ? *byID : *byName;
    }
    if (auto* file = std::get_if<DiduzData::Transform::FileSource>(&pipeline.source)) {
        std::string path = file->url;
        if (path.starts_with("file://")) path = path.substr(7);
        file->url = "file://" + ctx.readURL(path, "Transform source", false).string();
    } else if (std::holds_alternative<DiduzData::Transform::RangeSource>(pipeline.source) && ctx.calc) {
        ctx.settle();
    }
    if (auto* dataset = std::get_if<DiduzData::Transform::DatasetSource>(&pipeline.source))
        dataset->name = ctx.datasetName(dataset->name);
    auto& engine = ctx.data();
    const WorkflowHost& host = ctx.host();
    // Must come before compiling, which is given the same engine the source was loaded into. The
    // callback lets the loader ask the host whether it may read a file.
    DiduzData::Transform::TransformRunner::loadSource(pipeline, engine, ctx.calc.get(),
                                     [&host](const std::filesystem::path& p) { return host.isAuthorized(p, FileAccess::read); });
    const std::string sql = DiduzData::Transform::Compiler::sql(pipeline, std::nullopt, engine);
    StepOutcome out = deliver(sql, {}, s, ctx);
    const auto n = static_cast<std::int64_t>(pipeline.steps.size());
    // Puts the transform's name and step count in front of the delivery message, as in "Sales (3
    // steps): Stored ...".
    out.message = pipeline.name + " (" + std::to_string(n) + " step" + plural(n) + "): " + out.message;
    return out;
}

// Builds the pivot specification from the settings, computes it, may compute it again without
// groups that have no figures, then renders it and writes it to the sheet.
StepOutcome createPivot(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    Pivot::PivotSpec spec;
    spec.id = Platform::Uuid::random();
    spec.name = s.text("name");
    if (s.text("source") == "dataset") {
        spec.source = Pivot::DatasetSource{ctx.datasetName(s.text("dataset"))};
    } else {
        const auto [sheet, range] = ctx.range(s.text("range"));
        // The source names its sheet by id, not by its position in the workbook.
        spec.source = Pivot::RangeSource{ctx.workbook->sheets[static_cast<std::size_t>(sheet)]->id(), range, s.flag("hasHeader"), {}};
    }
    const auto values = s.list("values");
    if (values.empty()) throw WorkflowError::step("Choose at least one value to summarise.");
    // Each text is parsed as an aggregation with a field, such as "sum(Amount)", or as a bare
    // field name.
    for (const auto& text : values) spec.values.push_back(pivotValue(text));
    for (const auto& name : s.list("rows")) spec.rows.push_back(Pivot::PivotField{name, std::nullopt, Pivot::LabelSort{true}, std::nullopt});
    for (const auto& name : s.list("columns")) spec.columns.push_back(Pivot::PivotField{name, std::nullopt, Pivot::LabelSort{true}, std::nullopt});
    const bool totals = s.flag("grandTotals");
    // One setting switches subtotals and both kinds of grand total together.
    spec.showSubtotals = spec.showRowGrandTotals = spec.showColumnGrandTotals = totals;
    spec.layout = Pivot::PivotLayout::tabular;
    auto& engine = ctx.data();
    // Releases the pivot source on every way out, including when a compute or the cell check
    // throws. It refers to the specification rather than copying it, so it must be declared after
    // it, to be destroyed first.
    struct Release {
        const Pivot::PivotSpec& spec;
        DiduzData::DataEngine& engine;
        ~Release() { Pivot::PivotEngine::releaseSource(spec, engine); }
    } release{spec, engine};
    Pivot::PivotResult result = Pivot::PivotEngine::compute(spec, ctx.calc.get(), engine);
    // A group whose every value was left out (such as a file's own Total and Average rows, whose cells
    // hold formula texts) has no figure to report: it is left out of the table, and the step says so.
    std::vector<std::string> emptyGroups;
    // Looked for only with a single row field, where one exclude filter on that field can remove
    // the groups, and only when the source had skipped cells.
    if (spec.rows.size() == 1 && !result.skipped.empty()) {
        Pivot::FilterKinds::Exclude exclude;
        for (std::size_t r = 0; r < result.rowItems.size(); ++r) {
            const auto& item = result.rowItems[r];
            // Passes over rows that are not ordinary items, such as totals, since they have no
            // single group key to exclude.
            if (item.kind != Pivot::PivotAxisItem::Kind::item || item.keys.size() != 1) continue;
            bool any = false;
            // Stops at the first column holding a value; one figure is enough to keep the group.
            for (std::size_t c = 0; c < result.dataColumnCount() && !any; ++c) any = result.value(r, c).has_value();
            if (any) continue;
            exclude.values.push_back(item.keys.front());
            emptyGroups.push_back(item.labels.empty() ? std::string() : item.labels.front());
        }
        // If every row is empty the table is left as it is, since excluding them all would leave
        // nothing. The list is then cleared so that the message does not report groups as left
        // out.
        if (!emptyGroups.empty() && emptyGroups.size() < result.rowItems.size()) {
            // Saved because the second compute replaces the whole result, and with the groups
            // filtered out it could no longer tell of their skipped cells.
            const auto skipped = result.skipped;
            spec.filters.push_back(Pivot::PivotFilter{spec.rows.front().name, std::nullopt, std::move(exclude)});
            result = Pivot::PivotEngine::compute(spec, ctx.calc.get(), engine);
            result.skipped = skipped;  // what the source held, as the step reports it
        } else {
            emptyGroups.clear();
        }
    }
    const Pivot::PivotGrid grid = Pivot::PivotEngine::renderGrid(result, spec);
    const auto cell = parseWholeCell(s.text("cell"));
    if (!cell) throw WorkflowError::step("\u201C" + s.text("cell") + "\u201D is not a valid cell (example: B2).");
    const std::int64_t sheet = ctx.sheetIndex(s.text("diduz"), true);
    const RangeRef block = Pivot::PivotEngine::write(grid, *ctx.calc, sheet, *cell);
    const auto rows = static_cast<std::int64_t>(result.rowItems.size());
    // Reports at least one value column, even when the result has no data columns.
    const auto cols = std::max<std::int64_t>(1, static_cast<std::int64_t>(result.dataColumnCount()));
    std::int64_t skipped = 0;
    // Each entry carries its own count, so the message gives the number of cells, while the issues
    // below describe the entries one by one.
    for (const auto& s : result.skipped) skipped += s.count;
    StepOutcome out{"Pivot table of " + std::to_string(rows) + " row" + plural(rows) + " \u00D7 " + std::to_string(cols) +
                        " value column" + plural(cols) + " written to " + ctx.describe(sheet, block) +
                        (skipped ? "; " + std::to_string(skipped) + " cell" + plural(skipped) + " that " + (skipped == 1 ? "is" : "are") +
                                       " not a number " + (skipped == 1 ? "was" : "were") + " skipped."
                                 : "."),
                    {},
                    {}};
    for (const auto& s : result.skipped) out.issues.push_back(Pivot::PivotEngine::describe(s));
    // Names the groups removed above, quoted and separated by commas, so the user can see which
    // rows of the source are not in the table.
    if (!emptyGroups.empty()) {
        const auto n = static_cast<std::int64_t>(emptyGroups.size());
        std::string names;
        for (const auto& g : emptyGroups) names += (names.empty() ? "" : ", ") + ("\u201C" + g + "\u201D");
        out.message += " " + std::to_string(n) + " group" + plural(n) + " with no number to summarise " + (n == 1 ? "was" : "were") +
                       " left out of the table: " + names + ".";
    }
    out.outputs.push_back(ctx.publish(block, sheet));
    return out;
}

}  // namespace DiduzAutomation::Steps
