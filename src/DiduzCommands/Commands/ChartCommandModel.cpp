// What the chart commands share: merge patches, decoding definitions, locating a chart, the answer that
// describes one chart, positions of cells in points, default names and the anchor and name rules.

#include "DiduzCommands/Commands/Detail/ChartSupport.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::ChartCommands {

using Code = DiduzCommandError::Code;
using DiduzCharts::ChartSpec;

// Applies a JSON merge patch to a copy: null removes a member, nested objects merge, and
// everything else, arrays included, is replaced whole. A base with a=1 and b={x:1, y:2}, patched
// with a=null and b={y:3}, becomes b={x:1, y:3}.
JSONValue merged(const JSONValue& base, const JSONValue& patch) {
    // Ends the recursion. When either side is not an object, the patch is taken exactly as it
    // stands, including any nulls inside it.
    if (!base.isObject() || !patch.isObject()) return patch;
    JSONValue out = base;
    auto& members = *out.mutableObject();
    for (const auto& [key, value] : *patch.objectValue()) {
        if (value.isNull()) {
            members.erase(key);
            continue;
        }
        const auto it = members.find(key);
        // A member the base lacks is merged against null, so the patch's value is inserted as it
        // is.
        members.insert_or_assign(key, merged(it == members.end() ? JSONValue() : it->second, value));
    }
    return out;
}

// The definition travels as JSON text because ChartSpec decodes from text. Whatever is thrown is
// wrapped to obtain its message, then reported as invalid input with the path, so the caller
// learns which field to correct.
ChartSpec decodeSpec(const JSONValue& value, std::string_view path) {
    try {
        return ChartSpec::decoded(value.text(false));
    } catch (...) {
        const auto reason = DiduzCommandError::wrap(std::current_exception()).message();
        throw DiduzCommandError::invalidInput(std::string(path) + ": not a valid chart definition \u2014 " + reason,
                                              std::string(path));
    }
}

// Computes the top-left corner of a cell without visiting every column or row: assume default
// sizes, correct the ones set explicitly, then subtract the hidden ones. With a default width of
// 64, column 1 set to 100 and column 2 hidden, column index 3 starts at 192 + 36 - 64 = 164.
Origin origin(DiduzCore::CellRef cell, const DiduzCore::Sheet& sheet) {
    const auto& m = sheet.meta();
    // A hidden column must be subtracted at the same width it was counted with above, explicit or
    // default; otherwise the position would drift.
    const auto widthOf = [&](std::int64_t c) {
        const auto it = m.colWidths.find(c);
        return it == m.colWidths.end() ? m.defaultColWidth : it->second;
    };
    const auto heightOf = [&](std::int64_t r) {
        const auto it = m.rowHeights.find(r);
        return it == m.rowHeights.end() ? m.defaultRowHeight : it->second;
    };
    double x = static_cast<double>(cell.col) * m.defaultColWidth;
    for (const auto& [c, w] : m.colWidths) {
        if (c < cell.col) x += w - m.defaultColWidth;
    }
    for (const auto& run : m.hiddenCols.runs()) {
        // Runs include their last column, and the loop stops short of the target cell, whose own
        // width does not affect where it starts.
        for (std::int64_t c = run.first; c <= run.last && c < cell.col; ++c) x -= widthOf(c);
    }
    double y = static_cast<double>(cell.row) * m.defaultRowHeight;
    for (const auto& [r, h] : m.rowHeights) {
        if (r < cell.row) y += h - m.defaultRowHeight;
    }
    // A row can be both hidden by hand and filtered out. Collecting the indexes in a set makes its
    // height come off once, not twice.
    std::set<std::int64_t> skipped;
    for (const auto* set : {&m.hiddenRows, &m.filteredRows}) {
        for (const auto& run : set->runs()) {
            for (std::int64_t r = run.first; r <= run.last && r < cell.row; ++r) skipped.insert(r);
        }
    }
    for (std::int64_t r : skipped) y -= heightOf(r);
    // NaN needs its own test, because v < 0 is false for it and it would otherwise pass through.
    const auto clamp = [](double v) { return std::isnan(v) || v < 0 ? 0.0 : v; };
    return {clamp(x), clamp(y)};
}

// Compares case-folded names against all objects on the sheet, not just charts. If "Chart" and
// "chart 2" are taken, the base "Chart" yields "Chart 3". The loop ends because only finitely many
// names are taken.
std::string uniqueName(const std::string& base, const DiduzCore::Sheet& sheet) {
    std::set<std::string> taken;
    for (const auto& o : sheet.meta().objects) taken.insert(Platform::caseFold(o.name));
    if (!taken.contains(Platform::caseFold(base))) return base;
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken.contains(Platform::caseFold(candidate))) return candidate;
    }
}

namespace Detail {

// The same folding as in uniqueName, so a name generated there also passes checkNameFree.
bool sameName(std::string_view a, std::string_view b) {
    return Platform::caseFold(a) == Platform::caseFold(b);
}

// Comparing the two flags catches both mistakes at once: they are equal when neither key is given
// and when both are. A null value counts as not given.
void checkTarget(const JSONValue& input) {
    const auto given = [&](std::string_view key) { return input.contains(key) && !input[key].isNull(); };
    if (!input.isObject() || given("id") == given("name")) {
        throw DiduzCommandError::invalidInput("$: designate the chart by \u201Cid\u201D or by \u201Cname\u201D", "$");
    }
}

// Collects all matching charts before deciding, so that none and several can be reported
// differently. The definition is decoded only for the single match, so an unreadable chart
// elsewhere does not get in the way.
Located locate(const JSONValue& input, const WorkbookScope& scope) {
    std::optional<Platform::Uuid> id;
    std::optional<std::string> name;
    if (const auto* text = input["id"].stringValue()) {
        id = Platform::Uuid::fromString(*text);
        if (!id) throw DiduzCommandError::invalidInput("$.id: is not a chart identifier (UUID)", "$.id");
    }
    if (const auto* text = input["name"].stringValue()) name = *text;
    std::optional<std::int64_t> only;
    // Without "diduz" all sheets are searched; with it, only the sheet it designates.
    if (!input["diduz"].isNull()) only = scope.sheetIndex(input["diduz"]);
    std::vector<Located> matches;
    for (std::size_t s = 0; s < scope.workbook.sheets.size(); ++s) {
        if (only && static_cast<std::int64_t>(s) != *only) continue;
        const auto& objects = scope.workbook.sheets[s]->meta().objects;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const auto& o = objects[i];
            // Other objects are skipped but still counted, so the stored index is the position in
            // the sheet's full object list.
            if (o.kind != ChartSpec::objectKind) continue;
            // An id takes precedence and the name is then ignored. If neither is present, nothing
            // matches and the search ends as not found.
            const bool match = id ? o.id == *id : name && sameName(o.name, *name);
            if (match) matches.push_back({static_cast<std::int64_t>(s), static_cast<std::int64_t>(i), o, {}});
        }
    }
    if (matches.empty()) {
        const std::string what = id ? "with the id " + id->string() : "named \u201C" + name.value_or("") + "\u201D";
        throw DiduzCommandError(Code::notFound, "There is no chart " + what + ".",
                                JSONValue::object({{"id", id ? JSONValue(id->string()) : JSONValue()},
                                                   {"name", name ? JSONValue(*name) : JSONValue()}}));
    }
    // Names are checked for uniqueness one sheet at a time, so two sheets can each have a chart of
    // the same name. The ids are returned so that the caller can choose.
    if (matches.size() > 1) {
        JSONValue::Array ids;
        for (const auto& m : matches) ids.push_back(JSONValue(m.object.id.string()));
        throw DiduzCommandError(Code::conflict,
                                std::to_string(matches.size()) + " charts are named \u201C" + name.value_or("") +
                                    "\u201D: designate the chart by its id.",
                                JSONValue::object({{"ids", JSONValue(std::move(ids))}}));
    }
    auto spec = ChartSpec::fromSheetObject(matches[0].object);
    if (!spec) {
        throw DiduzCommandError(Code::ioError,
                                "The chart \u201C" + matches[0].object.name + "\u201D has an unreadable definition.");
    }
    matches[0].spec = std::move(*spec);
    return matches[0];
}

JSONValue specJSON(const ChartSpec& spec) { return JSONValue::parse(spec.encoded()); }

// Checks only that each referenced sheet exists, not how far its ranges extend. The first missing
// sheet raises the error, which carries the names of all existing sheets.
void checkRanges(const ChartSpec& spec, const WorkbookScope& scope) {
    for (const auto& r : spec.referencedRanges()) {
        if (scope.workbook.sheetIndex(r.sheet)) continue;
        std::vector<std::string> names;
        for (const auto& s : scope.workbook.sheets) names.push_back(s->data.name);
        throw DiduzCommandError::sheetNotFound("named \u201C" + r.sheet + "\u201D (used by the chart)", names);
    }
}

JSONValue chartJSON(const DiduzCore::SheetObject& object, const ChartSpec& spec, std::int64_t sheet,
                    const WorkbookScope& scope, bool includeSpec) {
    JSONValue out = scope.sheetJSON(sheet);
    // The sheet's own fields come first, and emplace does not replace an existing key, so a field
    // set by sheetJSON would win over one added here.
    auto& o = *out.mutableObject();
    o.emplace("id", JSONValue(object.id.string()));
    o.emplace("name", JSONValue(object.name));
    o.emplace("kind", JSONValue(DiduzCharts::toString(spec.kind)));
    o.emplace("title", JSONValue(spec.title));
    o.emplace("series", JSONValue(static_cast<std::int64_t>(spec.series.size())));
    JSONValue::Array ranges;
    for (const auto& r : spec.referencedRanges()) {
        // Keeps the answer short for charts with many references; "series" still reports the full
        // count.
        if (ranges.size() == 100) break;
        ranges.push_back(JSONValue(DiduzCore::FormulaPrinter::quoteSheet(r.sheet) + "!" + r.range.a1()));
    }
    o.emplace("ranges", JSONValue(std::move(ranges)));
    o.emplace("frame", JSONValue::object({{"x", JSONValue(object.x)},
                                          {"y", JSONValue(object.y)},
                                          {"width", JSONValue(object.width)},
                                          {"height", JSONValue(object.height)}}));
    if (includeSpec) {
        try {
            o.emplace("spec", specJSON(spec));
        } catch (const std::exception&) {
            // A definition that does not round-trip is answered without it.
        }
    }
    return out;
}

// Dollar signs are dropped, so $B$4 and B4 mean the same cell. Text left over after the cell, as
// in B4:C5, makes the anchor invalid, and the error quotes the text as it was given.
DiduzCore::CellRef anchorCell(const std::string& text) {
    std::string bare;
    std::copy_if(text.begin(), text.end(), std::back_inserter(bare), [](char c) { return c != '$'; });
    const auto cell = DiduzCore::A1::parseCell(bare);
    if (!cell || !cell->rest.empty()) throw DiduzCommandError::invalidRange(text, "the anchor must be a cell");
    return DiduzCore::CellRef(cell->row, cell->col);
}

// The except parameter is for a chart that already exists: its own entry is skipped, so it can
// keep its name or change only the letter case. Objects of every kind on this sheet count, not
// just charts.
void checkNameFree(const std::string& wanted, const DiduzCore::Sheet& sheet, std::optional<Platform::Uuid> except) {
    for (const auto& o : sheet.meta().objects) {
        if (except && o.id == *except) continue;
        if (sameName(o.name, wanted)) {
            throw DiduzCommandError(Code::conflict,
                                    "An object named \u201C" + wanted + "\u201D already exists on " + sheet.data.name + ".",
                                    JSONValue::object({{"name", JSONValue(wanted)}}));
        }
    }
}

}  // namespace Detail

}  // namespace DiduzCommands::ChartCommands
