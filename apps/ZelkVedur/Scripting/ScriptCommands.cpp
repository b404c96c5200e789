/*
 * Turns one script call into one engine request, and the engine's result back into a script value.
 * The keyed arguments are parsed first; plan() checks them and builds a ScriptPlan with the
 * command id, its input and a reply function; request() then adds the target workbook where one is
 * needed, and the actor. When the engine has answered, the plan's reply picks the script's value
 * out of the result, while scriptError() turns a failure into a number and a text. Bad arguments
 * leave here as a thrown DiduzCommandError, before a request exists.
 */
#include "Scripting/ScriptCommands.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Scripting/ScriptValues.hpp"

namespace ZelkVedur::Scripting {

using Code = DiduzCommandError::Code;
using DiduzCommands::ExecutionMode;

namespace {

const char* const noDirectParameter = "The command needs its direct parameter (text).";
const char* const valueOrFormula = "Give either \u201Cvalue\u201D or \u201Cformula\u201D.";
const char* const noFile = "Give the file to write (\u201Cfile\u201D).";
// Ends in a colon and a space because runInput() appends the parser's explanation to it; the other
// messages stand alone.
const char* const inputNotJSON = "\u201Cinput\u201D is not valid JSON: ";
const char* const inputNotObject = "\u201Cinput\u201D must be a JSON object.";
const char* const noWorkbook = "No workbook is open.";

// Only the empty text is refused here; whether the text is a usable range or a known command id is
// left to the later steps.
std::string directText(std::string_view direct) {
    if (direct.empty()) throw DiduzCommandError::invalidInput(noDirectParameter);
    return std::string(direct);
}

// Adds the sheet argument to an input when the script gave one.
void addSheet(JSONValue::Object& input, const std::optional<std::string>& sheet) {
    if (sheet) input.emplace("diduz", *sheet);
}

// The member when it is text, else the fallback.
JSONValue textOr(const JSONValue& value, const std::string& fallback) {
    if (const std::string* s = value.stringValue()) return JSONValue(*s);
    return JSONValue(fallback);
}

// Takes "input" either as an object or as JSON text holding one, so {"range":"A1"} and its quoted
// text give the same result. A null "input" counts as no input, but the text "null" is refused,
// since it parses to a value that is not an object.
JSONValue::Object runInput(const JSONValue& arguments) {
    const JSONValue& given = arguments["input"];
    if (given.isNull()) return {};
    JSONValue parsed = given;
    if (const std::string* text = given.stringValue()) {
        try {
            parsed = JSONValue::parse(*text);
        } catch (const DiduzCommands::JSONDecodingError& e) {
            throw DiduzCommandError::invalidInput(inputNotJSON + e.explanation());
        }
    }
    const JSONValue::Object* object = parsed.objectValue();
    if (!object) throw DiduzCommandError::invalidInput(inputNotObject);
    // Returned as a copy, because the pointer refers into the local `parsed`.
    return *object;
}

// Values go out as one range.write; a formula goes out as a transaction.run whose steps come from
// formulaSteps(), since it may take up to three engine commands to cover the range.
ScriptPlan writePlan(std::string range, const JSONValue& arguments) {
    const bool hasValue = arguments.contains("value");
    const std::optional<std::string> formula = ScriptValues::text(arguments, "formula");
    // Equal flags mean both or neither was given. "value" counts by its presence, so an explicit
    // null is a value to write, while "formula" counts only as non-empty text:
    // {"value":null,"formula":""} is accepted as a write of null, and {"formula":""} alone is
    // refused.
    if (hasValue == formula.has_value()) throw DiduzCommandError::invalidInput(valueOrFormula);
    const std::optional<std::string> sheet = ScriptValues::text(arguments, "diduz");
    ScriptPlan p;
    if (hasValue) {
        p.command = "range.write";
        addSheet(p.input, sheet);
        p.input.emplace("range", range);
        p.input.emplace("values", ScriptValues::matrix(arguments["value"]));
        // `range` is captured by copy, as the reply runs after this function has returned. The
        // range named in the engine's result is preferred over the script's own text.
        p.reply = [range](const DiduzCommandResult& r) { return textOr(r.output["range"], range); };
    } else {
        p.command = "transaction.run";
        p.input.emplace("label", "Write cells");
        p.input.emplace("steps", JSONValue(formulaSteps(range, *formula, sheet)));
        // The script gets its range text back as given; the transaction's result is not read.
        p.reply = [range](const DiduzCommandResult&) { return JSONValue(range); };
    }
    return p;
}

}  // namespace

JSONValue parseArguments(std::string_view text) {
    if (text.empty()) return JSONValue(JSONValue::Object{});
    JSONValue parsed;
    try {
        parsed = JSONValue::parse(text);
    } catch (const DiduzCommands::JSONDecodingError& e) {
        throw DiduzCommandError::invalidInput("The arguments are not valid JSON: " + e.explanation());
    }
    if (!parsed.isObject()) throw DiduzCommandError::invalidInput("The arguments must be a JSON object.");
    return parsed;
}

ScriptPlan plan(ScriptCommand command, std::string_view direct, const JSONValue& arguments,
                const DiduzCommands::DiduzCommandRegistry& registry) {
    const std::optional<std::string> sheet = ScriptValues::text(arguments, "diduz");
    ScriptPlan p;
    switch (command) {
        case ScriptCommand::readRange: {
            // The one flag sets both members of the input, so exactly one of values and formulas
            // is asked for, and the reply must read the member of the same name.
            const bool formulas = ScriptValues::flag(arguments, "formulas");
            p.command = "range.read";
            p.input = {{"range", directText(direct)},
                       {"values", !formulas},
                       {"formulas", formulas},
                       {"maxCells", 10000}};
            addSheet(p.input, sheet);
            p.reply = [formulas](const DiduzCommandResult& r) {
                // Passed through ScriptValues::reply so that a cell error reaches the script as
                // its text, not as an object.
                return ScriptValues::reply(r.output[formulas ? "formulas" : "values"]);
            };
            return p;
        }
        case ScriptCommand::writeRange:
            return writePlan(directText(direct), arguments);
        // The target of this command is the whole workbook: the plan keeps needsWorkbook at its
        // default of true and request() fills in the id.
        case ScriptCommand::recalculate:
            p.command = "workbook.recalculate";
            p.input = {{"force", ScriptValues::flag(arguments, "force")}};
            p.reply = [](const DiduzCommandResult& r) {
                return JSONValue(r.output["evaluated"].intValue().value_or(0));
            };
            return p;
        case ScriptCommand::exportFile: {
            const std::optional<std::string> file = ScriptValues::text(arguments, "file");
            if (!file) throw DiduzCommandError::invalidInput(noFile);
            const std::optional<std::string> format = ScriptValues::text(arguments, "format");
            std::string extension = std::filesystem::path(*file).extension().string();
            // substr(1) drops the dot and would throw on an empty text, hence the test.
            // "Report.PDF" gives "pdf", so the comparison below ignores case.
            if (!extension.empty()) extension = Platform::toLower(extension.substr(1));
            // PDF is printed, not saved: the print renderer's command, with the one sheet when given.
            if (format ? Platform::toLower(*format) == "pdf" : extension == "pdf") {
                p.command = "document.exportPDF";
                p.input = {{"path", *file}};
                if (sheet) p.input.emplace("sheets", JSONValue::Array{JSONValue(*sheet)});
            } else {
                p.command = "workbook.export";
                p.input = {{"path", *file}};
                // Without a format the member is left out, so the engine command sees only the
                // path.
                if (format) p.input.emplace("format", Platform::toLower(*format));
                addSheet(p.input, sheet);
            }
            p.reply = [path = *file](const DiduzCommandResult& r) { return textOr(r.output["path"], path); };
            return p;
        }
        case ScriptCommand::createChart:
            p.command = "chart.create";
            p.input = {{"range", directText(direct)}};
            // Each key is passed on only when it is non-empty text; otherwise the member is absent
            // from the input.
            for (const char* key : {"kind", "title"}) {
                if (auto value = ScriptValues::text(arguments, key)) p.input.emplace(key, *value);
            }
            addSheet(p.input, sheet);
            p.reply = [](const DiduzCommandResult& r) { return textOr(r.output["chart"]["name"], ""); };
            return p;
        case ScriptCommand::runCommand: {
            p.command = directText(direct);
            // An argument the command does not take is refused, as the API refuses an unknown input member:
            // a member meant for the command's input ("name" in place of input's "name") would otherwise
            // be dropped without a word while the command commits with its defaults.
            static const DiduzCommands::CommandSchema runArguments =
                DiduzCommands::CommandSchema::object({DiduzCommands::CommandSchema::Property::optional(
                                                          "workbook", DiduzCommands::CommandSchema::any()),
                                                      DiduzCommands::CommandSchema::Property::optional(
                                                          "input", DiduzCommands::CommandSchema::any()),
                                                      DiduzCommands::CommandSchema::Property::optional(
                                                          "preview", DiduzCommands::CommandSchema::any())});
            // Has to come before runInput(), so that a misplaced member is reported ahead of
            // errors within "input". Arguments that are not an object have no members to check.
            if (arguments.isObject()) runArguments.validate(arguments);
            p.input = runInput(arguments);
            p.mode =
                ScriptValues::flag(arguments, "preview") ? ExecutionMode::preview : ExecutionMode::commit;
            const auto known = registry.command(p.command);
            // An id the registry does not know needs no workbook here, so request() passes it on
            // without failing first with workbook_not_found, even when nothing is open.
            p.needsWorkbook = known && known->descriptor().targetsWorkbook;
            p.reply = [](const DiduzCommandResult& r) { return r.json(); };
            return p;
        }
        case ScriptCommand::undo:
        case ScriptCommand::redo:
            // Both commands leave the input empty; request() adds the workbook whose history is
            // meant.
            p.command = command == ScriptCommand::undo ? "edit.undo" : "edit.redo";
            p.reply = [](const DiduzCommandResult& r) { return textOr(r.output["label"], ""); };
            return p;
    }
    // Every enumerator returns above, so this is reached only by a value outside the enumeration.
    // A new ScriptCommand without a case would end here as an internal error.
    throw DiduzCommandError(Code::internal, "Not implemented.");
}

// For "Sheet2!$B$2:$D$5" the steps are a write to Sheet2!B2, a fill from there over Sheet2!B2:B5,
// and a fill from that column over Sheet2!B2:D5. A range of one row skips the middle step, a range
// of one column the last.
JSONValue::Array formulaSteps(std::string_view range, const std::string& formula,
                              const std::optional<std::string>& sheet) {
    // The last "!" is taken, so an earlier one inside a quoted sheet name stays in the prefix. The
    // prefix keeps its "!" and can be put straight before an address.
    const auto bang = range.rfind('!');
    const std::string prefix(bang == std::string_view::npos ? std::string_view{} : range.substr(0, bang + 1));
    std::string address(bang == std::string_view::npos ? range : range.substr(bang + 1));
    // Dollar signs are removed from the address alone; one in the sheet name must stay.
    std::erase(address, '$');
    const auto step = [&](const char* command, JSONValue::Object input) {
        addSheet(input, sheet);
        return JSONValue::object({{"command", command}, {"input", JSONValue(std::move(input))}});
    };
    const auto write = [&](std::string cell) {
        JSONValue::Object change{{"cell", std::move(cell)}, {"formula", formula}};
        return step("range.write", {{"changes", JSONValue::array({JSONValue(std::move(change))})}});
    };
    const auto parsed = DiduzCore::RangeRef::fromA1(address);
    if (!parsed || parsed->isSingleCell() || parsed->isWholeColumns() || parsed->isWholeRows()) {
        // Uses the text as given, with its dollar signs and prefix, not the stripped address.
        return {write(std::string(range))};
    }
    const DiduzCore::RangeRef r = *parsed;
    const std::string first = prefix + DiduzCore::CellRef(r.r0, r.c0).a1();
    const std::string column = prefix + DiduzCore::RangeRef(r.r0, r.c0, r.r1, r.c0).a1();
    JSONValue::Array steps{write(first)};
    if (r.rows() > 1) steps.push_back(step("range.fill", {{"source", first}, {"destination", column}}));
    // Must follow the fill down, because its source is the whole first column. In a range of one
    // row that column is just the first cell, already written.
    if (r.cols() > 1)
        steps.push_back(step("range.fill", {{"source", column}, {"destination", prefix + r.a1()}}));
    return steps;
}

// Works on a copy of the plan's input, so the plan stays unchanged and its reply can still be
// used. A "workbook" already inside the input, as run-command allows, wins over the keyed
// argument, and the front workbook is asked for only when neither names one.
CommandRequest request(const ScriptPlan& plan, const JSONValue& arguments,
                       const std::function<std::optional<std::string>()>& frontWorkbook,
                       const CommandActor& actor) {
    JSONValue::Object input = plan.input;
    if (plan.needsWorkbook && !input.contains("workbook")) {
        std::optional<std::string> target = ScriptValues::text(arguments, "workbook");
        // An empty function is allowed and counts as having no front workbook.
        if (!target && frontWorkbook) target = frontWorkbook();
        if (!target) throw DiduzCommandError(Code::workbookNotFound, noWorkbook);
        input.emplace("workbook", *target);
    }
    return CommandRequest::of(plan.command, JSONValue(std::move(input)), actor, plan.mode, std::nullopt);
}

std::int32_t scriptErrorNumber(Code code) {
    struct Row {
        Code code;
        std::int32_t number;
    };
    // The array size has to grow with the rows: one row too many does not compile, while a spare
    // element would be zero-filled and could match a code with the number 0.
    static constexpr std::array<Row, 24> table{{
        {Code::invalidInput, -1700},     {Code::invalidRange, -1700},      {Code::formulaParseError, -1700},
        {Code::limitExceeded, -1700},    {Code::validationFailed, -1700},  {Code::unknownCommand, -1728},
        {Code::workbookNotFound, -1728}, {Code::workbookClosed, -1728},    {Code::sheetNotFound, -1728},
        {Code::notFound, -1728},         {Code::fileNotFound, -1728},      {Code::permissionDenied, -10004},
        {Code::approvalDenied, -10004},  {Code::protectedSheet, -10004},   {Code::fileAccessDenied, -10004},
        {Code::cancelled, -128},         {Code::revisionConflict, -10000}, {Code::conflict, -10000},
        {Code::unsupported, -10000},     {Code::ioError, -10000},          {Code::dataError, -10000},
        {Code::analysisError, -10000},   {Code::nothingToUndo, -10000},    {Code::internal, -10000},
    }};
    for (const Row& row : table) {
        if (row.code == code) return row.number;
    }
    // A code without a row falls into the general group, so a new code still gets a valid error
    // number.
    return -10000;
}

// A missing direct parameter, for instance, gives -1700 and "invalid_input: The command needs its
// direct parameter (text).".
ScriptError scriptError(const DiduzCommandError& error) {
    std::string text = std::string(DiduzCommandError::rawValue(error.code())) + ": " + error.message();
    // A script cannot grant itself a folder; the person can, and needs to know where.
    if (error.code() == Code::fileAccessDenied) text += " " + std::string(folderGrantHint);
    return {error.code(), scriptErrorNumber(error.code()), std::move(text)};
}

}  // namespace ZelkVedur::Scripting
