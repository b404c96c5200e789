// chart.list, chart.create, chart.update and chart.delete.

#include "DiduzCommands/Commands/ChartCommands.hpp"

#include <algorithm>

#include "DiduzCharts/Suggest/ChartSuggest.hpp"
#include "DiduzCommands/Commands/Detail/ChartSupport.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"

namespace DiduzCommands::ChartCommands {

namespace {

using namespace Detail;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;

// The flags go by position: preview, undo, cancellable, targetsWorkbook, transaction. Reading
// offers no preview or undo because it changes nothing; the editing set below differs in those two
// flags alone.
constexpr DiduzCommands::Detail::Capabilities listing{false, false, false, true, true};
constexpr DiduzCommands::Detail::Capabilities editing{true, true, false, true, true};

std::vector<std::string> kindNames() {
    std::vector<std::string> out;
    for (auto k : DiduzCharts::allCases<ChartKind>()) out.emplace_back(DiduzCharts::toString(k));
    return out;
}

// An absent kind and a text that fromString does not recognise both give nullopt. Callers take
// that as no kind asked for: chart.create keeps the detected one and chart.update keeps the
// current one.
std::optional<ChartKind> kindMember(const JSONValue& input) {
    const auto* raw = input["kind"].stringValue();
    return raw ? DiduzCharts::fromString<ChartKind>(*raw) : std::nullopt;
}

// Built on the first call and shared from then on: chart.list uses it for its array elements, and
// chartAnswer wraps it for create and update. A change here therefore alters the declared answer
// of all three commands.
const CommandSchema& chartSchema() {
    static const CommandSchema s = CommandSchema::object(
        {P::required("id", CommandSchema::string("Stable identifier (UUID).")),
         P::required("name", CommandSchema::string()), P::required("diduzId", CommandSchema::integer()),
         P::required("diduz", CommandSchema::string()), P::required("kind", CommandSchema::string()),
         P::required("title", CommandSchema::string()), P::required("series", CommandSchema::integer()),
         P::required("ranges", CommandSchema::array(CommandSchema::string(), "Ranges the chart reads.")),
         P::required("frame", CommandSchema::object({P::required("x", CommandSchema::number()),
                                                     P::required("y", CommandSchema::number()),
                                                     P::required("width", CommandSchema::number()),
                                                     P::required("height", CommandSchema::number())},
                                                    "Position and size in sheet points."))},
        std::nullopt, true);
    return s;
}

// Both designators are optional here because the member list cannot say that exactly one is
// needed; checkTarget, passed along with update and remove, holds that rule. The list is returned
// by value so that update can append its own members.
std::vector<P> targetMembers() {
    return {P::optional("id", CommandSchema::string("Chart identifier (from chart.list).", 1)),
            P::optional("name", CommandSchema::string("Chart name, when it is unique.", 1)),
            P::optional("diduz", Fields::sheetSchema().described("Restrict the search to this sheet."))};
}

// Called first in each body that edits. It reports an internal error, not invalid input, because
// nothing the caller sent can cause a changing body to run on a read-only scope.
void requireWritable(const WorkbookScope& scope) {
    if (!scope.isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// ---- chart.list ----

JSONValue listBody(const JSONValue& input, WorkbookScope& scope) {
    // Stays empty when no sheet is named, which means that the charts of all sheets are listed.
    std::optional<std::int64_t> only;
    if (!input["diduz"].isNull()) only = scope.sheetIndex(input["diduz"]);
    const bool includeSpec = input["includeSpec"].boolValue().value_or(false);
    JSONValue::Array charts;
    std::int64_t count = 0;
    for (std::size_t s = 0; s < scope.workbook.sheets.size(); ++s) {
        if (only && static_cast<std::int64_t>(s) != *only) continue;
        for (const auto& o : scope.workbook.sheets[s]->meta().objects) {
            const auto spec = ChartSpec::fromSheetObject(o);
            // An object that yields no ChartSpec is left out of the list and also out of the
            // count.
            if (!spec) continue;
            // The counter rises for each chart found, even past the limit, so the answer's count
            // is the total while the array may be shorter. With a limit of 2 and 3 charts, the
            // tests are 0 < 2, 1 < 2 and 2 < 2: two entries are listed and count is 3.
            if (count++ < scope.limits.maxListItems) {
                charts.push_back(chartJSON(o, *spec, static_cast<std::int64_t>(s), scope, includeSpec));
            }
        }
    }
    return JSONValue::object({{"charts", JSONValue(std::move(charts))}, {"count", JSONValue(count)}});
}

// ---- chart.create ----

void checkCreate(const JSONValue& input) {
    // An explicit null counts as not given, so {"range": null} is refused unless a spec comes with
    // it.
    const auto given = [&](std::string_view key) { return input.contains(key) && !input[key].isNull(); };
    if (!input.isObject() || !(given("range") || given("spec"))) {
        throw DiduzCommandError::invalidInput("$: give \u201Crange\u201D or \u201Cspec\u201D", "$");
    }
}

// What detect hands to createBody. The area is set only when the chart came from a data range, and
// createBody needs it to place the chart beside that data.
struct Detected {
    ChartSpec spec;
    std::int64_t sheet = 0;
    std::optional<DiduzCore::RangeRef> area;
};

// Works in one of two ways. With a range, the data suggests a chart, a requested kind may replace
// it, and the spec is merged over the result. Without one, the spec must be a definition of its
// own, and the sheet comes from the input's sheet member.
Detected detect(const JSONValue& input, WorkbookScope& scope) {
    const auto wanted = kindMember(input);
    if (const auto* text = input["range"].stringValue()) {
        // The sheet that resolveRange returns is the one used from here on, both for reading the
        // data and as the default home of the chart.
        const auto [sheet, range] = scope.resolveRange(*text, input["diduz"], "$.range");
        const auto area = scope.clipped(range, sheet, true);
        if (!area) throw DiduzCommandError::invalidRange(*text, "the range holds no data");
        auto suggestions = DiduzCharts::ChartSuggest::suggest(DiduzCore::AreaRef(sheet, *area), scope.workbook);
        if (suggestions.empty()) {
            throw DiduzCommandError::invalidInput(
                scope.describe(sheet, *area) + " holds nothing to chart: a chart needs at least one column of numbers.",
                "$.range");
        }
        auto chosen = suggestions.front();
        // When forKind has nothing to offer for this data, the front suggestion stays and no error
        // is raised, so the kind in the answer can differ from the requested one.
        if (wanted)
            if (auto forKind = DiduzCharts::ChartSuggest::forKind(*wanted, DiduzCore::AreaRef(sheet, *area), scope.workbook))
                chosen = std::move(*forKind);
        // The patch is applied after the kind was chosen, so it has the last word on each member
        // it sets. Members it leaves out keep their detected values, since the detected chart's
        // JSON is the base of the merge.
        if (input["spec"].isObject()) chosen = decodeSpec(merged(specJSON(chosen), input["spec"]), "$.spec");
        return {std::move(chosen), sheet, area};
    }
    auto spec = decodeSpec(input["spec"], "$.spec");
    // On this route the separate kind member is applied after decoding and so overrides the kind
    // in the spec.
    if (wanted) spec.kind = *wanted;
    // Absent members of a spec take defaults, so a definition can decode without any series; it is
    // refused here, before anything is built from it.
    if (spec.series.empty()) {
        throw DiduzCommandError::invalidInput("$.spec.series: a chart needs at least one series", "$.spec.series");
    }
    return {std::move(spec), scope.sheetIndex(input["diduz"]), std::nullopt};
}

// Runs detection, checks, placement and naming in that order, and touches the sheet only in the
// transaction at the end. The call to settle comes before detect because detect chooses the chart
// by looking at the cell data.
JSONValue createBody(const JSONValue& input, WorkbookScope& scope) {
    requireWritable(scope);
    scope.settle();
    auto [spec, dataSheet, area] = detect(input, scope);
    // Overwrites any id the spec brought along, so creating twice from the same definition gives
    // two charts with different ids.
    spec.id = Platform::Uuid::random();
    if (const auto* title = input["title"].stringValue()) spec.title = *title;
    checkRanges(spec, scope);
    // The chart may sit on another sheet than its data. The edit check and the name check that
    // follow concern this target, since it is the sheet whose objects change.
    const std::int64_t target = input["targetDiduz"].isNull() ? dataSheet : scope.sheetIndex(input["targetDiduz"]);
    scope.requireEditable(target, std::nullopt, DiduzCore::EditKind::structure);
    const auto& sheet = *scope.workbook.sheets[static_cast<std::size_t>(target)];
    // This start value remains when no anchor is given and there is no data area on the target
    // sheet to stand beside. That is the case for a chart made from a spec alone and for one sent
    // to another sheet.
    DiduzCore::CellRef anchor(1, 1);
    if (const auto* text = input["anchor"].stringValue()) {
        anchor = anchorCell(*text);
    } else if (area && target == dataSheet) {
        // Starts at the first data row and leaves one column free: data ending at column index 2
        // puts the chart at 4. The cap matters at the far edge, where an end of 16382 would give
        // 16384 and is cut to 16383.
        anchor = DiduzCore::CellRef(area->r0, std::min<std::int64_t>(area->c1 + 2, 16383));
    }
    const std::string base = spec.title.empty() ? std::string(DiduzCharts::displayName(spec.kind)) : spec.title;
    std::string name;
    // A name the caller asked for must be free, otherwise the run ends in a conflict. A name
    // derived from the title or kind is made unique instead: if “Sales” is taken, the chart
    // becomes “Sales 2”.
    if (const auto* wanted = input["name"].stringValue()) {
        checkNameFree(*wanted, sheet, std::nullopt);
        name = *wanted;
    } else {
        name = uniqueName(base, sheet);
    }
    // The fallbacks equal the defaults declared in the input schema of create; change them
    // together.
    const double width = input["width"].doubleValue().value_or(480), height = input["height"].doubleValue().value_or(300);
    const auto at = origin(anchor, sheet);
    // Built before the transaction so that the stored object and the one described in the answer
    // are the same.
    const auto object = spec.sheetObject(name, at.x, at.y, width, height);
    scope.engine.transaction("Insert Chart", [&] {
        scope.engine.editMeta(target, [&](DiduzCore::SheetMeta& m) { m.objects.push_back(object); });
    });
    return JSONValue::object({{"chart", chartJSON(object, spec, target, scope, true)}});
}

// ---- chart.update ----

// The new payload keeps the pinned-theme marker as its first member when the old one had it.
std::vector<std::uint8_t> payloadFor(const ChartSpec& spec, const std::vector<std::uint8_t>& previous) {
    // The marker is carried over from the old payload's bytes, because the new encoding is made
    // from the definition alone.
    const std::string encoded = spec.encoded();
    // The size is tested first because std::equal reads as many bytes from the old payload as the
    // prefix has. The comparison is exact, so a marker that is not the first member, or is spaced
    // differently, does not count.
    const bool pinned = previous.size() >= pinPrefix.size() &&
                        std::equal(pinPrefix.begin(), pinPrefix.end(), previous.begin());
    // The prefix brings its own opening brace, so the one in the encoding is dropped: {"a":1}
    // becomes {"zelkPinTheme":true,"a":1}. The minimum of 3 keeps out {}, which would end up with
    // a comma right before the closing brace.
    if (pinned && encoded.size() >= 3 && encoded.front() == '{') return bytes(std::string(pinPrefix) + encoded.substr(1));
    return bytes(encoded);
}

// Edits copies of the located object and definition, and writes the finished object back in one
// step at the end. The patch goes first, so a title or kind given as its own member overrides the
// same value in the patch.
JSONValue updateBody(const JSONValue& input, WorkbookScope& scope) {
    requireWritable(scope);
    auto found = locate(input, scope);
    scope.requireEditable(found.sheet, std::nullopt, DiduzCore::EditKind::structure);
    auto spec = found.spec;
    if (input["spec"].isObject()) {
        // The patch may contain an id or remove it, so the old one is kept aside and put back
        // after decoding.
        const auto id = spec.id;
        spec = decodeSpec(merged(specJSON(spec), input["spec"]), "$.spec");
        spec.id = id;
    }
    if (const auto* title = input["title"].stringValue()) spec.title = *title;
    if (const auto kind = kindMember(input)) spec.kind = *kind;
    checkRanges(spec, scope);
    const auto& sheet = *scope.workbook.sheets[static_cast<std::size_t>(found.sheet)];
    auto object = found.object;
    if (const auto* rename = input["rename"].stringValue()) {
        // A new name that sameName finds equal to the current one skips the conflict check, but
        // the new spelling is still stored. For any other name the object's own id is passed as
        // the exception.
        if (!sameName(*rename, object.name)) checkNameFree(*rename, sheet, object.id);
        object.name = *rename;
    }
    // The anchor is handled before the frame members, so an explicit x or y overrides it. An
    // anchor together with x alone takes its vertical position from the cell and its horizontal
    // one from x.
    if (const auto* text = input["anchor"].stringValue()) {
        const auto at = origin(anchorCell(*text), sheet);
        object.x = at.x;
        object.y = at.y;
    }
    // Pairs each input key with the field of the local copy that it sets. A key that is absent or
    // not a number leaves its field as it was.
    const std::pair<const char*, double*> frame[] = {
        {"x", &object.x}, {"y", &object.y}, {"width", &object.width}, {"height", &object.height}};
    for (const auto& [key, field] : frame) {
        if (const auto v = input[key].doubleValue()) *field = *v;
    }
    object.payload = payloadFor(spec, found.object.payload);
    scope.engine.transaction("Edit Chart", [&] {
        scope.engine.editMeta(found.sheet, [&](DiduzCore::SheetMeta& m) {
            // The object being edited is a copy, so the stored one is looked up again by id inside
            // the edit. If no object has that id, the list is left as it is.
            const auto it = std::find_if(m.objects.begin(), m.objects.end(), [&](const auto& o) { return o.id == object.id; });
            if (it != m.objects.end()) *it = object;
        });
    });
    return JSONValue::object({{"chart", chartJSON(object, spec, found.sheet, scope, true)}});
}

// ---- chart.delete ----

JSONValue deleteBody(const JSONValue& input, WorkbookScope& scope) {
    requireWritable(scope);
    const auto found = locate(input, scope);
    scope.requireEditable(found.sheet, std::nullopt, DiduzCore::EditKind::structure);
    scope.engine.transaction("Delete Chart", [&] {
        scope.engine.editMeta(found.sheet, [&](DiduzCore::SheetMeta& m) {
            // Matches by id and not by name or position, so other objects on the sheet are not
            // affected by how the chart was designated.
            std::erase_if(m.objects, [&](const auto& o) { return o.id == found.object.id; });
        });
    });
    // The sheet's members come from sheetJSON, and the chart's id and name are added to them. Both
    // are read from the located copy, which still holds them after the object has been erased.
    JSONValue deleted = scope.sheetJSON(found.sheet);
    deleted.mutableObject()->emplace("id", JSONValue(found.object.id.string()));
    deleted.mutableObject()->emplace("name", JSONValue(found.object.name));
    return JSONValue::object({{"deleted", std::move(deleted)}});
}

CommandSchema chartAnswer() { return CommandSchema::object({P::required("chart", chartSchema())}, std::nullopt, true); }

// Creating, updating and deleting share these scopes, so changing or removing a chart also
// requires chartCreate.
const ScopeSet& editScopes() {
    static const ScopeSet s{CommandScope::chartCreate, CommandScope::workbookWrite};
    return s;
}

}  // namespace

// The command is built on the first call, and later calls return the same pointer. C++ guarantees
// that such a local static is initialised once, even with concurrent first calls. The other
// accessors below work the same way.
const DiduzCommandPtr& list() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        DiduzCommands::Detail::describeCommand(
            "chart.list", "List charts", "Charts embedded in the workbook, with their kind, title, source ranges and frame.",
            Fields::input({P::optional("diduz", Fields::sheetSchema().described("Only the charts of this sheet.")),
                           P::optional("includeSpec", CommandSchema::boolean("Include the full chart definition (ChartSpec JSON).")
                                                          .withDefault(false))}),
            CommandSchema::object({P::required("charts", CommandSchema::array(chartSchema())),
                                   P::required("count", CommandSchema::integer())},
                                  std::nullopt, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, listing),
        listBody);
    return c;
}

const DiduzCommandPtr& create() {
    // A lambda that runs at once lets the static be initialised with several statements, here
    // needed to assemble the kinds. “auto” is put in front by hand because kindNames lists only
    // the ChartKind cases.
    static const DiduzCommandPtr c = [] {
        std::vector<std::string> kinds{"auto"};
        for (auto& k : kindNames()) kinds.push_back(std::move(k));
        auto input = Fields::input(
            {Fields::sheet(), P::optional("range", Fields::range("Data to chart, header row and category column included.")),
             P::optional("kind", CommandSchema::enumeration(kinds, "Chart type. auto = the best suggestion for the data.")
                                     .withDefault("auto")),
             P::optional("title", CommandSchema::string()),
             P::optional("name", CommandSchema::string("Object name, unique on its sheet. Default: the title or the kind.", 1, 200)),
             P::optional("spec", CommandSchema::openObject(
                                     "A chart specification in its JSON form. Members that are absent take their "
                                     "defaults. Merged over the detected chart when \u201Crange\u201D is also given.")),
             P::optional("targetDiduz", Fields::sheetSchema().described("Sheet that receives the chart. Default: the sheet of the data.")),
             P::optional("anchor", CommandSchema::string(
                                       "Cell whose top-left corner positions the chart. Default: two columns to the right of the data.")),
             P::optional("width", CommandSchema::number("Points.", 120, 4000).withDefault(480)),
             P::optional("height", CommandSchema::number("Points.", 90, 4000).withDefault(300))});
        // checkCreate goes along with the body because the schema marks both range and spec as
        // optional and so cannot demand one of them.
        return std::make_shared<SyncCommand>(
            DiduzCommands::Detail::describeCommand("chart.create", "Create a chart",
                            "Embeds a chart on a sheet. Give a data range (the series, categories and header are detected, "
                            "as when a chart is inserted from a selection) and optionally a kind, or give a complete "
                            "definition in \u201Cspec\u201D.",
                            std::move(input), chartAnswer(), editScopes(), CommandSideEffect::mutatesWorkbook, editing),
            createBody, CommandFunctions{{}, checkCreate});
    }();
    return c;
}

const DiduzCommandPtr& update() {
    static const DiduzCommandPtr c = [] {
        auto members = targetMembers();
        // None of these members has a default, unlike those of create: a missing one means that
        // the chart keeps its value. The kinds also lack “auto”, since no data is examined again
        // on an update.
        const std::vector<P> own{
            P::optional("title", CommandSchema::string()),
            P::optional("kind", CommandSchema::enumeration(kindNames())),
            P::optional("rename", CommandSchema::string("New object name.", 1, 200)),
            P::optional("spec", CommandSchema::openObject(
                                    "Merge patch over the chart definition: objects merge, null removes a member, other "
                                    "values replace. Arrays (series, annotations) are replaced as a whole.")),
            P::optional("anchor", CommandSchema::string("Cell whose top-left corner positions the chart.")),
            P::optional("x", CommandSchema::number("Points from the left of the sheet.", 0)),
            P::optional("y", CommandSchema::number("Points from the top of the sheet.", 0)),
            P::optional("width", CommandSchema::number(std::nullopt, 120, 4000)),
            P::optional("height", CommandSchema::number(std::nullopt, 90, 4000))};
        members.insert(members.end(), own.begin(), own.end());
        return std::make_shared<SyncCommand>(
            DiduzCommands::Detail::describeCommand("chart.update", "Update a chart",
                            "Changes a chart: title, kind, name, position, size, or any part of its definition through a "
                            "merge patch (\u201Cspec\u201D).",
                            Fields::input(std::move(members)), chartAnswer(), editScopes(),
                            CommandSideEffect::mutatesWorkbook, editing),
            updateBody, CommandFunctions{{}, checkTarget});
    }();
    return c;
}

// Named remove because delete is a reserved word in C++; the command's id is still chart.delete.
const DiduzCommandPtr& remove() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        DiduzCommands::Detail::describeCommand("chart.delete", "Delete a chart", "Removes a chart from its sheet.", Fields::input(targetMembers()),
                        CommandSchema::object(
                            {P::required("deleted", CommandSchema::object({P::required("id", CommandSchema::string()),
                                                                           P::required("name", CommandSchema::string()),
                                                                           P::required("diduzId", CommandSchema::integer()),
                                                                           P::required("diduz", CommandSchema::string())}))},
                            std::nullopt, true),
                        editScopes(), CommandSideEffect::mutatesWorkbook, editing),
        deleteBody, CommandFunctions{{}, checkTarget});
    return c;
}

std::vector<DiduzCommandPtr> all() { return {list(), create(), update(), remove()}; }

}  // namespace DiduzCommands::ChartCommands
