/*
 * Turns a chat request body into checked fields, and workbook ranges into text for the prompt. The
 * ChatBody constructor first refuses unknown members, then parses each member through small
 * helpers that throw an invalid-input error carrying the JSON path. Its context entries have the
 * shape readContext takes: that method runs one range.read command per entry, counts the cells
 * against a single limit for the whole request, and renders each result as a labelled block.
 * Alongside the text it collects what was disclosed and a summary per range, in the same order.
 */
#include "DiduzAutomationServer/AIContext.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzAutomationServer/DiduzAPI.hpp"

namespace DiduzAutomationServer::AIContext {

using DiduzCommands::DiduzCommandError;

namespace {

using Object = HTTPJSON::Object;

// The comma goes in once something has been written, so {"a", "b"} gives "a, b" and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The member's value; nothing when it is absent or null.
const HTTPJSON* present(const Object& o, const std::string& name) {
    auto it = o.find(name);
    return it == o.end() || it->second.isNull() ? nullptr : &it->second;
}

bool isNumber(const HTTPJSON& v) { return v.isInt() || v.isDouble(); }

std::optional<double> number(const Object& o, const std::string& name) {
    const auto* v = present(o, name);
    if (!v) return std::nullopt;
    // The order matters: doubleValue is dereferenced only after the value is known to be a number.
    // Infinities and NaN are refused along with other types.
    if (!isNumber(*v) || !std::isfinite(*v->doubleValue())) throw DiduzAPIErrors::invalid("must be a number", "$." + name);
    return v->doubleValue();
}

// The lower bound is inclusive: with min 1 a 0 is refused, with min 0 it passes. Absent and null
// both give nothing, so a default stays in force.
std::optional<std::int64_t> integer(const Object& o, const std::string& name, std::int64_t min) {
    const auto* v = present(o, name);
    if (!v) return std::nullopt;
    // A value of another type becomes an empty result here and shares the error below with
    // fractions and numbers that are too small.
    const auto whole = isNumber(*v) ? v->intValue() : std::nullopt;
    if (!whole || *whole < min) {
        throw DiduzAPIErrors::invalid("must be an integer \u2265 " + std::to_string(min), "$." + name);
    }
    return whole;
}

// Accepts either the listed id as a string or an object with provider and model. A string that
// does not parse fails at once and is not tried as an object.
HalyxCore::ModelRef modelRef(const HTTPJSON& v) {
    if (auto text = v.stringValue()) {
        if (auto ref = HalyxCore::ModelRef::fromID(*text)) return *ref;
        throw DiduzAPIErrors::invalid("must be a model id as listed by /v1/ai/models (provider|endpoint|model)",
                                      "$.model");
    }
    if (const auto* o = v.objectValue()) {
        const auto provider = present(*o, "provider") ? (*o).at("provider").stringValue() : std::nullopt;
        const auto model = present(*o, "model") ? (*o).at("model").stringValue() : std::nullopt;
        const auto kind = provider ? HalyxCore::providerKindFromRaw(*provider) : std::nullopt;
        if (kind && model && !model->empty()) {
            std::optional<std::string> endpoint;
            // The endpoint is optional; without it the reference is built from provider and model
            // alone.
            if (auto it = o->find("endpointId"); it != o->end()) endpoint = it->second.stringValue();
            return HalyxCore::ModelRef(*kind, *model, endpoint);
        }
    }
    throw DiduzAPIErrors::invalid("must be a model id, or an object with \u201Cprovider\u201D and \u201Cmodel\u201D", "$.model");
}

std::vector<HalyxCore::PromptMessage> messages(const Object& o) {
    const auto* v = present(o, "messages");
    const auto* list = v ? v->arrayValue() : nullptr;
    // Absent, null, not an array and empty all end in this one error.
    if (!list || list->empty()) throw DiduzAPIErrors::invalid("is required (a non-empty array)", "$.messages");
    std::vector<HalyxCore::PromptMessage> out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = "$.messages[" + std::to_string(i) + "]";
        const auto* m = (*list)[i].objectValue();
        const auto role = m && present(*m, "role") ? m->at("role").stringValue() : std::nullopt;
        // An empty optional differs from both strings, so a missing role, a role that is no string
        // and an entry that is no object are all caught here. That is also why m can be
        // dereferenced below without another check. A "system" role is refused; that text has its
        // own member in the body.
        if (role != "user" && role != "assistant") {
            throw DiduzAPIErrors::invalid("must be \u201Cuser\u201D or \u201Cassistant\u201D", at + ".role");
        }
        const auto content = present(*m, "content") ? m->at("content").stringValue() : std::nullopt;
        // Only a missing or non-string content is refused; an empty string passes. For the third
        // message the path reads $.messages[2].content.
        if (!content) throw DiduzAPIErrors::invalid("is required (a string)", at + ".content");
        out.push_back(*role == "user" ? HalyxCore::PromptMessage::user(*content)
                                      : HalyxCore::PromptMessage::assistant(*content));
    }
    return out;
}

std::vector<CommandJSON> contextRanges(const HTTPJSON& v) {
    const auto* list = v.arrayValue();
    if (!list) throw DiduzAPIErrors::invalid("must be an array", "$.context");
    // These are the names a client may send. Members that readContext sets itself, such as
    // maxCells, are not among them, so a request naming one is refused.
    static const std::vector<std::string> members{"formulas", "range", "diduz", "workbook"};
    std::vector<CommandJSON> out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = "$.context[" + std::to_string(i) + "]";
        const auto* range = (*list)[i].objectValue();
        if (!range || range->empty() || !range->contains("range") || !range->at("range").stringValue()) {
            throw DiduzAPIErrors::invalid("is required (a range such as Sheet1!A1:C10)", at + ".range");
        }
        // The required range is checked before this loop, so an entry that lacks it and also has
        // an unknown name is reported for the range.
        for (const auto& [name, value] : *range) {  // std::map: ascending
            if (std::find(members.begin(), members.end(), name) == members.end()) {
                throw DiduzAPIErrors::invalid("is not a known property (known: diduz for the sheet, formulas, range, workbook)",
                                              at + "." + name);
            }
        }
        out.push_back(commandJSON((*list)[i]));
    }
    return out;
}

// Tabs and newlines become spaces because rows() uses them to separate columns and lines; a cell
// holding "a", a tab and "b" would otherwise read as two cells. Null gives empty text, which keeps
// the later columns in place.
std::string cellText(const CommandJSON& cell) {
    if (const auto* s = cell.stringValue()) {
        std::string t = *s;
        std::replace(t.begin(), t.end(), '\t', ' ');
        std::replace(t.begin(), t.end(), '\n', ' ');
        return t;
    }
    if (cell.kind() == CommandJSON::Kind::null) return {};
    return cell.text();
}

// Separators go between cells and lines, never after the last. The grid [["a", null], ["b"]] gives
// "a" and a tab, then a new line with "b". A grid that is no array gives an empty string, and a
// row that is no array leaves its line empty.
std::string rows(const CommandJSON& grid) {
    std::string out;
    const auto* list = grid.arrayValue();
    if (!list) return out;
    for (std::size_t r = 0; r < list->size(); ++r) {
        if (r) out += "\n";
        if (const auto* row = (*list)[r].arrayValue()) {
            for (std::size_t c = 0; c < row->size(); ++c) out += (c ? "\t" : "") + cellText((*row)[c]);
        }
    }
    return out;
}

}  // namespace

const std::vector<std::string>& ChatBody::known() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"model", "system", "messages", "stream", "temperature", "topP",
                                   "maxOutputTokens", "seed", "stop", "costBudgetUSD", "context", "disclosure"};
        // The constructor looks names up with binary_search, which needs sorted input. Sorting
        // here means a new name can be added anywhere in the list.
        std::sort(n.begin(), n.end());
        return n;
    }();
    return names;
}

// Unknown names are checked before any value, so a body with a bad model and an unknown member is
// reported for the unknown member. A null member counts as absent throughout, which makes a null
// "messages" an error, since that one is required.
ChatBody::ChatBody(const HTTPJSON& body) {
    const auto* o = body.objectValue();
    if (!o) throw DiduzAPIErrors::invalid("the request body must be a JSON object", "$");
    for (const auto& [name, value] : *o) {  // ascending: the first unknown name is reported
        if (!std::binary_search(known().begin(), known().end(), name)) {
            throw DiduzAPIErrors::invalid("is not a known property (known: " + joined(known()) + ")", "$." + name);
        }
    }
    if (const auto* v = present(*o, "model")) model = modelRef(*v);
    if (const auto* v = present(*o, "system")) {
        system = v->stringValue();
        if (!system) throw DiduzAPIErrors::invalid("must be a string", "$.system");
    }
    // The qualification is required: inside the constructor the plain name means the member being
    // assigned, which hides the function.
    messages = AIContext::messages(*o);
    if (const auto* v = present(*o, "stream")) {
        auto b = v->boolValue();
        if (!b) throw DiduzAPIErrors::invalid("must be a boolean", "$.stream");
        stream = *b;
    }
    // Truncation and purpose are fixed by the server; neither is a known property of the body.
    options.truncation = HalyxCore::TruncationStrategy::dropOldest;
    options.purpose = "api-chat";
    options.temperature = number(*o, "temperature");
    options.topP = number(*o, "topP");
    options.costBudgetUSD = number(*o, "costBudgetUSD");
    options.maxOutputTokens = integer(*o, "maxOutputTokens", 1);
    options.seed = integer(*o, "seed", 0);
    if (const auto* v = present(*o, "stop")) {
        const auto* list = v->arrayValue();
        if (!list) throw DiduzAPIErrors::invalid("must be an array of strings", "$.stop");
        for (const auto& s : *list) {
            auto text = s.stringValue();
            // Null counts as absent for the whole member but not for an entry: a null inside the
            // list is refused.
            if (!text) throw DiduzAPIErrors::invalid("must be an array of strings", "$.stop");
            options.stop.push_back(*text);
        }
    }
    if (const auto* v = present(*o, "context")) context = contextRanges(*v);
    if (const auto* v = present(*o, "disclosure")) {
        const auto* d = v->objectValue();
        if (!d) throw DiduzAPIErrors::invalid("must be an object", "$.disclosure");
        // Only the type is checked at this point; the members are kept as sent.
        disclosure = *d;
    }
}

std::string render(const CommandJSON& output, bool formulas) {
    // The label is the range the command reports, not the one the client typed, and stays empty if
    // none is reported.
    const std::string* named = output["range"].stringValue();
    const std::string range = named ? *named : "";
    std::string block = "[Workbook data: " + range + "]\n" + rows(output["values"]);
    // The leading newline is needed because rows() does not end its last line.
    if (formulas) block += "\n[Formulas: " + range + "]\n" + rows(output["formulas"]);
    return block;
}

}  // namespace DiduzAutomationServer::AIContext

namespace DiduzAutomationServer {

AIContext::WorkbookContext DiduzAPI::readContext(const std::vector<CommandJSON>& ranges,
                                                 const AutomationHTTP::AuthenticatedClient& client,
                                                 const std::string& requestID) const {
    AIContext::WorkbookContext out;
    const std::int64_t most = configuration_.maxAIContextCells;
    // A single read may take no more than the executor allows and no more than the whole request
    // may hold, but at least 1. With 5000 and 2000 the result is 2000.
    const std::int64_t perRead = std::max<std::int64_t>(1, std::min(executor_->limits().maxReadCells, most));
    for (const auto& range : ranges) {
        CommandJSON::Object input = range.objectValue() ? *range.objectValue() : CommandJSON::Object{};
        const bool formulas = range["formulas"].boolValue().value_or(false);
        // insert_or_assign overrides what the entry holds, so the values are always read and the
        // formulas flag is always a boolean, false when it was absent or of another type.
        input.insert_or_assign("values", CommandJSON(true));
        input.insert_or_assign("formulas", CommandJSON(formulas));
        input.insert_or_assign("maxCells", CommandJSON(static_cast<double>(perRead)));
        DiduzCommands::CommandRequest request;
        request.command = "range.read";
        request.input = CommandJSON(std::move(input));
        request.actor = DiduzCommands::CommandActor::api(client.tokenID);
        request.mode = DiduzCommands::ExecutionMode::commit;
        request.requestID = requestID;
        // The read runs with the scopes of the calling client, not with rights of the server's
        // own.
        request.permissions = commandScopes(client.scopes);
        const DiduzCommands::DiduzCommandResult result = run_(std::move(request));

        const CommandJSON& output = result.output;
        // Counted from the rows that came back, not from the size of the range. Formulas add text
        // but no cells, so a range read with both counts once.
        std::int64_t cells = 0;
        if (const auto* rowList = output["values"].arrayValue()) {
            for (const auto& row : *rowList) {
                if (const auto* r = row.arrayValue()) cells += static_cast<std::int64_t>(r->size());
            }
        }
        // The check comes before anything of this range is appended, and a throw drops the whole
        // context, so no partial data gets through. With a limit of 1000, 600 cells followed by
        // 400 pass, while 600 followed by 500 fail. hasMore means the read was cut off at perRead,
        // which is refused even when the running total is still under the limit.
        if (output["hasMore"].boolValue() == true || out.cells + cells > most) {
            throw DiduzCommands::DiduzCommandError::limitExceeded(
                "The context holds more than " + std::to_string(most) + " cells: narrow the ranges.", most);
        }
        if (!out.text.empty()) out.text += "\n\n";
        out.text += AIContext::render(output, formulas);
        out.cells += cells;
        const std::string* sheet = output["diduz"].stringValue();
        const std::string* named = output["range"].stringValue();
        // Records which sheet and range were shared and in what form, without the cell contents.
        out.items.push_back({DiduzAI::DataDisclosure::ItemKind::range, sheet ? *sheet : "", named ? *named : "",
                             formulas ? "values and formulas" : "values"});
        // Carries the same facts as JSON, with null where the result names no workbook, sheet or
        // range.
        out.summaries.push_back(HTTPJSON::object({{"workbook", result.workbook ? HTTPJSON(result.workbook->rawValue) : HTTPJSON()},
                                                  {"diduz", sheet ? HTTPJSON(*sheet) : HTTPJSON()},
                                                  {"range", named ? HTTPJSON(*named) : HTTPJSON()},
                                                  {"cells", cells},
                                                  {"formulas", formulas}}));
    }
    return out;
}

}  // namespace DiduzAutomationServer
