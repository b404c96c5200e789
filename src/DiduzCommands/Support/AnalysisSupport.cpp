/*
 * Gives the analysis commands a common descriptor, common ways to read optional members, and a
 * common end. outputSchema declares `table` and `written` after a command's own members, and
 * finish fills those same two, so the names must change together. A command therefore passes its
 * remaining answer and its report grid to finish as the last step, within the workbook scope it
 * read from.
 */
#include "DiduzCommands/Commands/Detail/AnalysisSupport.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "Statistics/Core/Report.hpp"

namespace DiduzCommands::Detail::Analysis {

using P = CommandSchema::Property;

const CommandSchema& levelSchema() {
    static const CommandSchema s = CommandSchema::number(std::nullopt, 0.5, 0.9999).withDefault(0.95);
    return s;
}

// The declared members of every analysis answer follow the command's own: the grid and the block written.
CommandSchema outputSchema(std::vector<P> own) {
    own.push_back(P::required(
        "table", CommandSchema::array(CommandSchema::array(Fields::cellValue()),
                                      "The result as a report grid (what \u201Coutput\u201D writes).")));
    own.push_back(P::optional("written", CommandSchema::string("Range written, when an output was given.").orNull()));
    return CommandSchema::object(std::move(own), std::nullopt, true);
}

CommandDescriptor descriptor(std::string id, std::string title, std::string summary, CommandSchema input,
                                CommandSchema output) {
    return Detail::describeCommand(std::move(id), std::move(title), std::move(summary), std::move(input),
                                   std::move(output), {CommandScope::analysisRun}, CommandSideEffect::mutatesWorkbook,
                                   Detail::writing);
}

// The fallback applies only when no boolean can be read from the member; an explicit false stays
// false even if the fallback is true.
bool boolMember(const JSONValue& input, std::string_view key, bool fallback) {
    return input[key].boolValue().value_or(fallback);
}

double numberMember(const JSONValue& input, std::string_view key, double fallback) {
    return input[key].doubleValue().value_or(fallback);
}

JSONValue optionalNumber(const std::optional<double>& x) { return x ? JSONValue(*x) : JSONValue(); }

// JSON has no form for NaN or the infinities, so they become null.
JSONValue finiteNumber(double x) { return std::isfinite(x) ? JSONValue(x) : JSONValue(); }

JSONValue pathDetails(const std::string& path) { return JSONValue::object({{"path", JSONValue(path)}}); }

P referenceSheet() {
    return P::optional(Fields::sheet().name,
                       Fields::sheet().schema.described("Sheet used for unqualified cell references. Default: the active sheet."));
}

// Answers the rectangular grid (cut to the answer's row limit) and, when the input names an output, writes
// it whole and records the block in `written`.
JSONValue finish(JSONValue::Object answer, Statistics::Table grid, const JSONValue& input, WorkbookScope& scope) {
    grid = Statistics::Report::rectangular(std::move(grid));
    // A negative limit is raised to zero first; cast directly, it would become a huge number and
    // nothing would be cut.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, scope.limits.maxResultRows));
    if (grid.size() > limit) {
        // Replaces any `table` the command had already put in. With a limit of 1000, a grid of
        // 1200 rows answers its first 1000, while the grid itself stays whole for the write below.
        answer.insert_or_assign("table", JSONArrays::grid({grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(limit)}));
    } else {
        answer.insert_or_assign("table", JSONArrays::grid(grid));
    }
    if (const auto target = scope.outputTarget(input["output"])) {
        // writeGrid throws on an empty grid, so an empty result is answered without an output but
        // is an error with one.
        const auto block = scope.writeGrid(grid, target->first, target->second);
        answer.insert_or_assign("written", JSONValue(scope.describe(target->first, block)));
    }
    return JSONValue(std::move(answer));
}

}  // namespace DiduzCommands::Detail::Analysis
