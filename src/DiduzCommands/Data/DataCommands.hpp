#pragma once

// The data commands: data.query, data.profile, data.import, data.transform and pivot.create, and the
// members they share. Every run opens a private in-memory data engine of its own, tied to the request's
// cancellation, loads the worksheet ranges (in one read of the settled workbook) and the authorised files
// its input names as tables, works on them, and drops the engine when the run ends. Results come back as
// bounded JSON tables or are written into a sheet as one undo step.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzCommands::DataCommands {

// ---- sources and loading ----

// One source to load: the engine table it becomes, its JSON as the input gave it, and its JSON path
// ("$", "$.source", "$.sources[2]") for messages.
struct NamedSource {
    std::string name;
    JSONValue source;
    std::string path;
};

// range, sheet, hasHeader, path, format, delimiter.
const std::vector<CommandSchema::Property>& sourceMembers();
// An object of the six source members.
const CommandSchema& sourceSchema();
// "name" followed by the six source members.
const CommandSchema& namedSourceSchema();

// invalid_input unless the value is an object giving exactly one of "range" and "path" (null counts as
// not given).
void checkSource(const JSONValue& source, const std::string& path);
// Every element of the input's "sources" as a source, and names unique ignoring case; the first failure.
void checkNamedSources(const JSONValue& input);
std::vector<NamedSource> namedSources(const JSONValue& input);
// The values bound to the "?" placeholders: one per element of a JSON array (nothing otherwise).
std::vector<::DiduzData::DataValue> parameters(const JSONValue& value);

// The private engine of one run, interrupted when the request is cancelled (at once when it already is).
std::shared_ptr<::DiduzData::DataEngine> makeEngine(const DiduzCommandContext& context);
// Range sources first, all in one read of the settled workbook, then file sources one by one after their
// access was authorised. Sources that give neither are skipped.
void load(const std::vector<NamedSource>& sources, ::DiduzData::DataEngine& engine, const DiduzCommandContext& context);

// Engine work of a command body. The body already runs on a worker of the command executor (never on the
// main thread), so the work runs right there: handing it to the same pool and waiting for it could take
// every worker away from the work it waits for. Cancellation reaches the work through the engine's
// interrupt; errors come back unchanged.
template <class F>
auto offload(F&& work) -> decltype(work()) {
    return work();
}

// The writes predicate of the commands that may write a result: an object whose "output" is present and
// not null.
bool writesOutput(const JSONValue& input);

// ---- results ----

// The optional "output" member: sheet, cell, createDiduz, includeHeader.
const CommandSchema::Property& outputMember();
// columns, rows, rowCount, truncated, written.
const std::vector<CommandSchema::Property>& tableOutput();

// The JSON of one engine value: numbers (null when not finite), decimals as numbers when their text reads
// as one, texts, booleans, ISO 8601 texts of dates, times and timestamps, "[blob n bytes]", null.
JSONValue json(const ::DiduzData::DataValue& value);
// columns, at most maxRows rows, rowCount and truncated (rows left out, more available, or the table
// itself cut at a row limit).
JSONValue::Object tableJSON(const ::DiduzData::DataTable& table, std::int64_t maxRows, bool moreAvailable);

struct Written {
    std::string range;  // sheet-qualified A1 text of the cells written
    JSONValue sheet;    // {"diduz": name, "diduzId": id}
};
// Writes the table at the output target as one undo step under the label (a dry run in preview mode).
Written write(const ::DiduzData::DataTable& table, const JSONValue& output, const std::string& label,
              const DiduzCommandContext& context);
// The same for a query-shaped result: refused with limit_exceeded, before anything is written, when it has
// more than maxMaterializedRows rows.
Written writeResult(const ::DiduzData::DataTable& table, const JSONValue& output, const std::string& label,
                    const DiduzCommandContext& context);

// The command error of a data-engine error; nothing for any other error. Registered with
// DiduzCommandError::addTranslator when the first data command value is built.
std::optional<DiduzCommandError> translate(const std::exception& error);

// ---- the commands ----

const DiduzCommandPtr& query();
const DiduzCommandPtr& profile();
const DiduzCommandPtr& importFile();
const DiduzCommandPtr& transform();
const DiduzCommandPtr& pivot();
// data.query, data.profile, data.import, data.transform, pivot.create.
std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::DataCommands
