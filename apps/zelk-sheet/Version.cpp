// zelk-sheet version: the tool's version with the sizes of what it was built with.

#include <string>

#include "CLI.hpp"
#include "Commands.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

// Printed as it stands in both output forms; it is not computed from anything here.
constexpr int workflowSchemaVersion = 1;

}  // namespace

int versionCommand(std::span<const std::string> args) {
    // No option takes a value here, and --json is the only flag accepted.
    Arguments parsed(args, {}, {"json"});
    if (!parsed.positionals.empty()) throw CLIError{64, "Usage: zelk-sheet version [--json]"};
    const std::int64_t functions = DiduzEngine::functionCount();
    const std::string duckDBVersion = DiduzData::DataEngine::duckDBVersion();
    // In JSON the function count and the schema are numbers, so a script can compare them without
    // parsing; the text form puts the same four facts in one sentence.
    if (parsed.flag("json")) {
        printOut(jsonString({{"version", std::string(toolVersion)},
                             {"worksheetFunctions", functions},
                             {"duckdb", duckDBVersion},
                             {"workflowSchema", workflowSchemaVersion}}));
    } else {
        printOut("zelk-sheet " + std::string(toolVersion) + " (" + std::to_string(functions) +
                 " worksheet functions, DuckDB " + duckDBVersion + ", workflow schema " +
                 std::to_string(workflowSchemaVersion) + ")");
    }
    return 0;
}

}  // namespace CLI
