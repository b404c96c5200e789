/*
 * Turns the plain parameters of a workbook action into the input of an engine command, and the
 * command's result back into one text. A builder returns an IntentPlan that names no workbook yet;
 * targetWorkbook picks one, request puts its id into a copy of the plan's input, and run executes
 * that request and hands the result to the plan's own result function. The functions share no
 * state, so the plan is what ties the steps together, and the same plan has to go to both request
 * and run.
 */
#include "Scripting/WorkbookIntents.hpp"

#include <algorithm>
#include <set>

#include "DiduzCharts/Model/ChartKind.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Scripting/ScriptValues.hpp"

namespace ZelkVedur::Scripting {

using Code = DiduzCommandError::Code;

namespace {

// A blank text leaves the key out of the input altogether instead of sending an empty string. As
// emplace does not overwrite, a key already in the input keeps its value.
void addOptional(JSONValue::Object& input, const char* key, const std::optional<std::string>& text) {
    if (auto given = IntentText::optional(text)) input.emplace(key, *given);
}

// Gives one part more than there are separators, so empty parts survive: "a\t\tb" at tabs becomes
// "a", "" and "b", and an empty text becomes one empty part. The rows and columns of a block keep
// their positions because of this.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The rows of a written value. A final line feed ends the last line rather than starting an empty one,
// so a block copied with its trailing line feed does not clear the row below it.
std::vector<std::vector<std::string>> block(const std::string& value) {
    // Without a tab or line feed the text is one cell as it stands, even when empty. A carriage
    // return does not count as a separator.
    if (value.find_first_of("\t\n") == std::string::npos) return {{value}};
    std::string_view text = value;
    // Takes off one line feed at most: "1\n" is one row, "1\n\n" is two. A value that is nothing
    // but "\n" is left alone and becomes two rows of one empty cell.
    if (text.size() > 1 && text.back() == '\n') text.remove_suffix(1);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : split(text, '\n')) rows.push_back(split(line, '\t'));
    return rows;
}

}  // namespace

std::optional<AnalysisKind> analysisKindFromString(std::string_view text) {
    if (text == "describe") return AnalysisKind::describe;
    if (text == "regression") return AnalysisKind::regression;
    return std::nullopt;
}

IntentPlan WorkbookIntents::readRange(const std::string& range, const std::optional<std::string>& sheet) {
    IntentPlan p{"range.read", {{"range", range}, {"maxCells", 10000}}, [](const DiduzCommandResult& r) {
                     return IntentText::table(r.output["values"]);
                 }};
    addOptional(p.input, "diduz", sheet);
    return p;
}

IntentPlan WorkbookIntents::writeRange(const std::string& range, const std::string& value,
                                       const std::optional<std::string>& sheet) {
    // The widest row sets the width of the whole block, so the array sent is rectangular.
    // "1\t2\nx" has rows of 2 and 1 cells and is sent as [["1","2"],["x",null]].
    const auto rows = block(value);
    std::size_t width = 1;
    for (const auto& row : rows) width = std::max(width, row.size());
    JSONValue::Array values;
    for (const auto& row : rows) {
        JSONValue::Array cells;
        for (std::size_t c = 0; c < width; ++c) {
            // An empty cell inside a row and a cell missing at its end both become null. The
            // others go as text, which the parseInput flag below accompanies.
            cells.push_back(c < row.size() && !row[c].empty() ? JSONValue(row[c]) : JSONValue());
        }
        values.emplace_back(std::move(cells));
    }
    const bool isBlock = rows.size() > 1 || width > 1;
    const auto colon = range.find(':');
    // A block takes its size from its own rows, so just the part before the colon is sent: "B2:D9"
    // becomes "B2". A single value keeps the whole range, and whether one cell may go to several
    // is left to the command.
    const std::string target = isBlock && colon != std::string::npos ? range.substr(0, colon) : range;
    IntentPlan p{"range.write",
                 {{"range", target}, {"values", JSONValue(std::move(values))}, {"parseInput", true}},
                 [range](const DiduzCommandResult& r) {
                     // Prefers the range the command reports, which for a block is the area really
                     // filled, and falls back to the caller's text when the result has none.
                     const std::string* written = r.output["range"].stringValue();
                     return written ? *written : range;
                 }};
    addOptional(p.input, "diduz", sheet);
    return p;
}

IntentPlan WorkbookIntents::evaluateFormula(const std::string& formula,
                                            const std::optional<std::string>& sheet) {
    IntentPlan p{"formula.evaluate", {{"formula", formula}}, [](const DiduzCommandResult& r) {
                     // A formula can give an array or a single value, and each has its own text
                     // form.
                     const JSONValue& value = r.output["value"];
                     return value.isArray() ? IntentText::table(value) : IntentText::cell(value);
                 }};
    addOptional(p.input, "diduz", sheet);
    return p;
}

IntentPlan WorkbookIntents::runAnalysis(AnalysisKind kind, const std::string& range,
                                        const std::optional<std::string>& regressors, bool hasHeader,
                                        const std::optional<std::string>& output) {
    // The command stays empty until the kind is known below; hasHeader and the output cell are
    // common to both analyses.
    IntentPlan p{"", {{"hasHeader", hasHeader}}, [](const DiduzCommandResult& r) {
                     return IntentText::table(r.output["table"]);
                 }};
    if (auto cell = IntentText::optional(output))
        p.input.emplace("output", JSONValue::object({{"cell", *cell}}));
    // Describing takes the one range and ignores any regressors given.
    if (kind == AnalysisKind::describe) {
        p.command = "statistics.describe";
        p.input.emplace("range", range);
        return p;
    }
    const auto x = IntentText::optional(regressors);
    if (!x) throw IntentError(Code::invalidInput, "A regression needs the regressors range.");
    p.command = "statistics.regression";
    p.input.emplace("y", range);
    p.input.emplace("x", *x);
    return p;
}

IntentPlan WorkbookIntents::createChart(const std::string& range, const std::optional<std::string>& kind,
                                        const std::optional<std::string>& chartTitle,
                                        const std::optional<std::string>& sheet) {
    IntentPlan p{"chart.create", {{"range", range}}, [](const DiduzCommandResult& r) {
                     const std::string* name = r.output["chart"]["name"].stringValue();
                     return name ? *name : std::string();
                 }};
    if (auto k = IntentText::optional(kind)) {
        // Typed in any case, a kind is sent as the command spells it, so "boxplot", "Surface3D" and
        // "TimeSeries" reach the kinds whose names are not all lower case.
        std::string sent = Platform::toLower(*k);
        // A match replaces the lower-case text with the name as the list spells it. Without a
        // match the lower-case text is sent, so rejecting an unknown kind is up to the command.
        for (std::string_view name : DiduzCharts::EnumNames<DiduzCharts::ChartKind>::names)
            if (Platform::toLower(name) == sent) sent = name;
        p.input.emplace("kind", std::move(sent));
    }
    addOptional(p.input, "title", chartTitle);
    addOptional(p.input, "diduz", sheet);
    return p;
}

std::string WorkbookIntents::targetWorkbook(
    const std::optional<std::string>& entity,
    const std::function<std::optional<std::string>()>& frontWorkbook) {
    // Only an empty id falls through to the front workbook. A blank one such as " " is taken as an
    // id.
    if (entity && !entity->empty()) return *entity;
    if (frontWorkbook) {
        if (auto front = frontWorkbook()) return *front;
    }
    throw IntentError(Code::workbookNotFound, noWorkbookMessage);
}

CommandRequest WorkbookIntents::request(const IntentPlan& plan, const std::string& workbook,
                                        const CommandActor& actor) {
    // Works on a copy, so the plan stays usable for its result function. The workbook chosen here
    // replaces any "workbook" entry the plan already had.
    JSONValue::Object input = plan.input;
    input.insert_or_assign("workbook", JSONValue(workbook));
    return CommandRequest::of(plan.command, JSONValue(std::move(input)), actor,
                              DiduzCommands::ExecutionMode::commit, std::nullopt);
}

std::string WorkbookIntents::run(const IntentPlan& plan, CommandRequest request,
                                 const DiduzHost::CommandRunner& runner) {
    DiduzCommandResult result;
    // Only the command's own errors are translated. Other exceptions, and those thrown by the
    // plan's result function after the block, reach the caller unchanged.
    try {
        result = runner.run(std::move(request));
    } catch (const DiduzCommandError& e) {
        throw IntentError(e.code(), e.message());
    }
    return plan.result(result);
}

std::vector<OpenWorkbookEntity> WorkbookIntents::entities(
    const DiduzHost::AppWorkbookDirectory& directory, const std::optional<std::vector<std::string>>& ids) {
    // No ids means no filter, whereas an empty list of ids selects nothing. The set makes repeated
    // ids count once, and the order of the output comes from the directory, not from the ids.
    std::optional<std::set<std::string>> wanted;
    if (ids) wanted.emplace(ids->begin(), ids->end());
    std::vector<OpenWorkbookEntity> out;
    for (const auto& handle : directory.openHandles()) {
        const std::string& id = handle->id().rawValue;
        if (wanted && !wanted->contains(id)) continue;
        // The displayName hook may be unset; the entity then has an empty name but is still
        // listed.
        out.push_back({id, handle->hooks.displayName ? handle->hooks.displayName() : std::string()});
    }
    return out;
}

}  // namespace ZelkVedur::Scripting
