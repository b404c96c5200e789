// Create chart and Export chart: a suggested chart definition placed on a sheet as an object, and a chart
// object rendered to PNG, PDF or SVG.

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/Suggest/ChartSuggest.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation::Steps {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;

namespace {

// A chart object is at most this many points a side; an export at most this many pixels a side and in
// all, after scaling: past 32,767 pixels cairo hands back an error surface, and below that a 4,000-point
// chart at scale 8 would still ask for gigabytes.
constexpr double maxChartPoints = 20'000;
constexpr double maxExportSide = 16'384;
// This bound is tighter than the side limit for most shapes: 16,384 by 4,096 just meets it, while
// 16,384 by 16,384 is four times over.
constexpr double maxExportPixels = 64.0 * 1024 * 1024;

// Drops the fraction for use in messages, so 412.7 reads as 412.
std::string number(double v) { return std::to_string(static_cast<std::int64_t>(v)); }

}  // namespace

// Builds a chart from the suggestions for a data range, applies the chosen kind, title and size,
// and adds it as an object to the target sheet. The only edit of the object list is the
// transaction at the end, after the name and the anchor have been checked.
StepOutcome createChart(const Settings& s, RunContext& ctx) {
    const auto [dataSheet, rect] = ctx.range(s.text("range"));
    ctx.requireWorkbook();
    ctx.settle();
    const auto suggestions = DiduzCharts::ChartSuggest::suggest(DiduzCore::AreaRef(dataSheet, rect), *ctx.workbook);
    if (suggestions.empty())
        throw WorkflowError::step(ctx.describe(dataSheet, rect) + " holds nothing to chart: a chart needs at least one column of numbers.");
    const std::string kindText = s.text("kind");
    // With no kind, or "auto", the first suggestion is used as it stands.
    ChartSpec spec = suggestions.front();
    if (!kindText.empty() && kindText != "auto") {
        const auto kind = DiduzCharts::fromString<ChartKind>(kindText);
        if (!kind) {
            std::string all;
            for (const auto n : DiduzCharts::EnumNames<ChartKind>::names) all += (all.empty() ? "" : ", ") + std::string(n);
            throw WorkflowError::step("\u201C" + kindText + "\u201D is not a chart type. Types: " + all + ".");
        }
        // A suggestion of the wanted kind is preferred because its other settings were made for
        // that kind. If there is none, the first suggestion supplies the data and only its kind is
        // replaced.
        const auto same = std::find_if(suggestions.begin(), suggestions.end(), [&](const ChartSpec& c) { return c.kind == *kind; });
        spec = same != suggestions.end() ? *same : suggestions.front();
        spec.kind = *kind;
    }
    // Each new chart gets a fresh id, whatever the copied suggestion carried.
    spec.id = Platform::Uuid::random();
    if (!s.text("title").empty()) spec.title = s.text("title");
    // An empty setting puts the chart beside its data; a name that is not found may add a sheet,
    // so the sheet reference below is taken only after this.
    const std::int64_t target = s.text("diduz").empty() ? dataSheet : ctx.sheetIndex(s.text("diduz"), true);
    const std::string name = s.text("name");
    // Names must be unique over the whole workbook, not just the target sheet, because Export
    // chart looks a chart up by name alone.
    for (const auto& sheet : ctx.workbook->sheets)
        for (const auto& object : sheet->meta().objects)
            if (object.kind == ChartSpec::objectKind && object.name == name)
                throw WorkflowError::step("A chart named \u201C" + name + "\u201D already exists. Give this one another name.");
    const std::string anchorText = s.text("anchor");
    const auto anchor = DiduzCore::A1::parseCell(anchorText);
    // The parser hands back what it did not read, so text with something after the cell, such as
    // "B2:C3", is refused instead of being cut to B2.
    if (!anchor || !anchor->rest.empty()) throw WorkflowError::step("\u201C" + anchorText + "\u201D is not a valid cell.");
    const DiduzCore::Sheet& v = *ctx.workbook->sheets[static_cast<std::size_t>(target)];
    double x = 0, y = 0;
    // The position is the summed size of the columns and rows before the anchor, with hidden ones
    // counting as zero. For anchor C3 with column B hidden, x is the width of A alone and y the
    // heights of rows 1 and 2. Anchor A1 gives 0, 0.
    for (std::int64_t c = 0; c < anchor->col; ++c) x += v.meta().hiddenCols.contains(c) ? 0 : v.colWidth(c);
    for (std::int64_t r = 0; r < anchor->row; ++r) y += v.meta().hiddenRows.contains(r) ? 0 : v.rowHeight(r);
    // Sizes outside the range are pulled to its edge and do not fail the step: a width of 50
    // becomes 120.
    const double width = std::clamp(s.number("width"), 120.0, maxChartPoints);
    const double height = std::clamp(s.number("height"), 90.0, maxChartPoints);
    const DiduzCore::SheetObject object = spec.sheetObject(name, x, y, width, height);
    ctx.calc->transaction("Insert Chart", [&] {
        ctx.calc->editMeta(target, [&](DiduzCore::SheetMeta& meta) { meta.objects.push_back(object); });
    });
    return {"Added a " + Platform::toLower(DiduzCharts::displayName(spec.kind)) + " chart \u201C" + name + "\u201D of " +
                ctx.describe(dataSheet, rect) + " on sheet " + v.name() + ".",
            {{StepOutput::Kind::chart, "Chart", name}},
            {}};
}

// Finds a chart by name, renders it in memory as SVG, PDF or PNG, and writes the file only once
// there are bytes to write. The workbook is not edited after the chart is found, which keeps the
// pointer to it valid to the end.
StepOutcome exportChart(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    const std::string wanted = s.text("chart");
    const DiduzCore::SheetObject* found = nullptr;
    std::string names;
    for (const auto& sheet : ctx.workbook->sheets)
        for (const auto& object : sheet->meta().objects) {
            if (object.kind != ChartSpec::objectKind) continue;
            names += (names.empty() ? "" : ", ") + object.name;
            // The first match in sheet order wins, regardless of case. The loop runs on after a
            // match, but the collected names are used only when nothing was found.
            if (!found && Platform::caseFold(object.name) == Platform::caseFold(wanted)) found = &object;
        }
    if (!found)
        throw WorkflowError::step("There is no chart named \u201C" + wanted + "\u201D." +
                                  (names.empty() ? " The workbook has no chart." : " Charts: " + names + "."));
    const auto spec = ChartSpec::fromSheetObject(*found);
    if (!spec) throw WorkflowError::step("Chart \u201C" + found->name + "\u201D cannot be read.");
    // Two paths come back: the bytes go to the staged one, while the step's output names the final
    // one.
    const auto [staged, final] = ctx.writeURL(s.text("path"), "Destination");
    const double width = std::max(120.0, found->width), height = std::max(90.0, found->height);
    const DiduzCharts::WorkbookDataSource source(*ctx.workbook);
    const std::string format = s.text("format");
    std::string bytes;
    if (format == "svg") {
        bytes = DiduzCharts::ChartRenderer::svgString(*spec, source, {width, height});
    } else {
        std::optional<std::vector<std::uint8_t>> data;
        if (format == "pdf") {
            data = DiduzCharts::ChartRenderer::pdfData(*spec, source, {width, height});
        } else {
            const double scale = std::clamp(s.number("scale"), 1.0, 8.0);
            // Sizes are rounded up to whole pixels and checked before drawing, so an oversized
            // image is never allocated. A 4,000 by 3,000 point chart at scale 4 passes the side
            // limit with 16,000 by 12,000 but has 192 million pixels and is refused; at scale 2
            // its 48 million are accepted.
            const double w = std::ceil(width * scale), h = std::ceil(height * scale);
            if (w > maxExportSide || h > maxExportSide || w * h > maxExportPixels)
                throw WorkflowError::step("Chart \u201C" + found->name + "\u201D at scale " + number(scale) + " would be " + number(w) +
                                          " \u00D7 " + number(h) + " pixels; at most 16384 a side and 64 megapixels are exported.");
            data = DiduzCharts::ChartRenderer::pngData(*spec, source, {width, height}, scale);
        }
        // A renderer that returns nothing leaves the bytes empty, so the single test below covers
        // all three formats.
        if (data) bytes.assign(data->begin(), data->end());
    }
    if (bytes.empty()) throw WorkflowError::step("Chart \u201C" + found->name + "\u201D could not be rendered.");
    Platform::writeFileAtomically(staged, bytes);
    // An empty format was rendered by the PNG branch above, so it is reported as png.
    const std::string extension = format.empty() ? std::string("png") : format;
    return {"Exported chart \u201C" + found->name + "\u201D as " + extension + " (" + number(width) +
                " \u00D7 " + number(height) + " pt).",
            {{StepOutput::Kind::file, Platform::toUpper(extension), final.string()}},
            {}};
}

}  // namespace DiduzAutomation::Steps
