#include "DiduzAutomationServer/OpenAPI.hpp"

#include <algorithm>

#include "DiduzAutomationServer/DiduzAPI.hpp"

namespace DiduzAutomationServer {

namespace {

using Object = HTTPJSON::Object;
using Array = HTTPJSON::Array;

const HTTPJSON obj = HTTPJSON::object({{"type", "object"}});
HTTPJSON type(const char* t) { return HTTPJSON::object({{"type", t}}); }

HTTPJSON scalarSchema(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::integer: return type("integer");
        case ScalarKind::number: return type("number");
        case ScalarKind::boolean: return type("boolean");
        case ScalarKind::string:
        case ScalarKind::stringOrInteger: return type("string");
    }
    return type("string");
}

HTTPJSON errorRef(const std::string& code) { return HTTPJSON::object({{"$ref", "#/components/responses/E" + code}}); }

HTTPJSON ok(HTTPJSON schema) { return OpenAPIBuilder::json(OpenAPIBuilder::envelope(std::move(schema)), "OK"); }

HTTPJSON withMember(HTTPJSON value, const std::string& key, HTTPJSON member) {
    Object o = *value.objectValue();
    o[key] = std::move(member);
    return HTTPJSON(std::move(o));
}

HTTPJSON queryParameter(const std::string& name, HTTPJSON schema, const std::string& description) {
    return HTTPJSON::object({{"name", name}, {"in", "query"}, {"required", false}, {"schema", std::move(schema)},
                             {"description", description}});
}

HTTPJSON listOf(HTTPJSON items) { return HTTPJSON::object({{"type", "array"}, {"items", std::move(items)}}); }

HTTPJSON objectWith(std::initializer_list<std::pair<std::string, HTTPJSON>> properties) {
    return HTTPJSON::object({{"type", "object"}, {"properties", HTTPJSON::object(properties)}});
}

std::string trim(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.erase(s.begin());
    while (!s.empty() && blank(s.back())) s.pop_back();
    return s;
}

}  // namespace

const std::vector<std::string>& OpenAPIBuilder::commandErrors() {
    static const std::vector<std::string> codes{"400", "401", "403", "404", "409", "413", "415",
                                                "422", "429", "499", "500", "501", "503"};
    return codes;
}

HTTPJSON OpenAPIBuilder::ref(const std::string& name) { return HTTPJSON::object({{"$ref", "#/components/schemas/" + name}}); }

HTTPJSON OpenAPIBuilder::parameterRef(const std::string& name) {
    return HTTPJSON::object({{"$ref", "#/components/parameters/" + name}});
}

HTTPJSON OpenAPIBuilder::envelope(HTTPJSON result) {
    return HTTPJSON::object(
        {{"type", "object"},
         {"required", HTTPJSON::array({"requestId", "ok", "result", "timing"})},
         {"properties",
          HTTPJSON::object({{"requestId", type("string")},
                            {"ok", HTTPJSON::object({{"const", true}})},
                            {"result", std::move(result)},
                            {"timing", ref("Timing")},
                            {"revision", HTTPJSON::object({{"type", "integer"},
                                                           {"description", "Revision of the workbook after the request, "
                                                                           "when it concerns one."}})}})}});
}

HTTPJSON OpenAPIBuilder::json(HTTPJSON schema, const std::string& description, std::optional<HTTPJSON> headers) {
    Object o{{"description", HTTPJSON(description)},
             {"content", HTTPJSON::object({{"application/json", HTTPJSON::object({{"schema", std::move(schema)}})}})}};
    if (headers) o["headers"] = std::move(*headers);
    return HTTPJSON(std::move(o));
}

HTTPJSON OpenAPIBuilder::page(HTTPJSON items) {
    return HTTPJSON::object({{"type", "object"},
                             {"required", HTTPJSON::array({"items", "nextCursor", "limit"})},
                             {"properties", HTTPJSON::object({{"items", listOf(std::move(items))},
                                                              {"nextCursor", HTTPJSON::object({{"type", HTTPJSON::array({"string", "null"})}})},
                                                              {"limit", type("integer")}})}});
}

HTTPJSON OpenAPIBuilder::eventStream(const std::string& description) {
    return HTTPJSON::object(
        {{"description", description},
         {"content", HTTPJSON::object({{"text/event-stream", HTTPJSON::object({{"schema", type("string")}})}})}});
}

HTTPJSON OpenAPIBuilder::bodySchema(const DiduzCommands::CommandDescriptor& d, const std::set<std::string>& excluding) {
    HTTPJSON s = httpJSON(d.inputSchema.jsonSchema());
    if (!s.objectValue()) return obj;
    Object o = *s.objectValue();
    if (auto it = o.find("properties"); it != o.end() && it->second.objectValue()) {
        Object props = *it->second.objectValue();
        for (const auto& name : excluding) props.erase(name);
        it->second = HTTPJSON(std::move(props));
    }
    if (auto it = o.find("required"); it != o.end() && it->second.arrayValue()) {
        Array kept;
        for (const auto& e : *it->second.arrayValue()) {
            if (!excluding.contains(e.stringValue().value_or(""))) kept.push_back(e);
        }
        if (kept.empty()) {
            o.erase(it);
        } else {
            it->second = HTTPJSON(std::move(kept));
        }
    }
    return HTTPJSON(std::move(o));
}

HTTPJSON OpenAPIBuilder::document() const {
    Object paths;
    std::vector<std::string> tags;
    for (const auto& route : table_.routes()) {
        Object item = paths.contains(route.path) ? *paths[route.path].objectValue() : Object{};
        item[AutomationHTTP::asciiLower(route.method.rawValue)] = operation(route);
        paths[route.path] = HTTPJSON(std::move(item));
        if (std::find(tags.begin(), tags.end(), route.tag) == tags.end()) tags.push_back(route.tag);
    }
    Array tagList;
    for (const auto& t : tags) tagList.push_back(HTTPJSON::object({{"name", t}}));
    const std::string description =
        "Every workbook route runs one command of the Zelk Vedur command engine (`x-zelk-command`); its request and "
        "response schemas are the command's own JSON Schemas. Responses are wrapped in an envelope: `{requestId, ok, "
        "result, timing, revision?}` on success, `{requestId, ok: false, error: {code, message, details}, timing}` on "
        "failure.\n\n"
        "Authentication: `Authorization: Bearer zelk_<id>_<secret>`. Each operation lists the scopes its route "
        "requires in `x-required-scopes`; scopes are exact (none implies another). A command may need more scopes for "
        "a particular input (for example `workbook:write` when an analysis writes its result into a sheet): the "
        "executor then answers 403 `permission_denied`.\n\n"
        "Mutating routes accept `preview=true` (report the change set, commit nothing) and `If-Match` / "
        "`expectedRevision` (409 `revision_conflict` when the workbook moved). `Prefer: respond-async` (or "
        "`async=true`) runs the command as a job (202).";
    return HTTPJSON::object({
        {"openapi", "3.1.0"},
        {"info", HTTPJSON::object({{"title", "Zelk Vedur Automation API"},
                                   {"version", DiduzAPI::apiVersion},
                                   {"summary", "Local HTTP API of the Zelk Vedur spreadsheet."},
                                   {"description", description}})},
        {"servers", HTTPJSON::array({HTTPJSON::object(
                        {{"url", "http://127.0.0.1:{port}"},
                         {"description", "Loopback only. The port is chosen in the application's settings."},
                         {"variables", HTTPJSON::object({{"port", HTTPJSON::object({{"default", "47821"}})}})}})})},
        {"tags", HTTPJSON(std::move(tagList))},
        {"security", HTTPJSON::array({HTTPJSON::object({{"bearerAuth", HTTPJSON::array({})}})})},
        {"paths", HTTPJSON(std::move(paths))},
        {"components", components()},
    });
}

HTTPJSON OpenAPIBuilder::operation(const RouteSpec& route) const {
    Object op{{"operationId", HTTPJSON(route.operationID)},
              {"tags", HTTPJSON::array({route.tag})},
              {"summary", HTTPJSON(route.summary)},
              {"description", HTTPJSON(route.details)}};
    if (route.access.anonymous) {
        op["security"] = HTTPJSON(Array{});
    } else {
        Array scopes;
        for (const auto& s : AutomationHTTP::sortedScopeTexts(route.access.scopes)) scopes.emplace_back(s);
        op["x-required-scopes"] = HTTPJSON(std::move(scopes));
    }
    if (const auto* b = route.binding()) {
        describe(route, *b, op);
    } else {
        describe(route, *route.native(), op);
    }
    return HTTPJSON(std::move(op));
}

void OpenAPIBuilder::describe(const RouteSpec&, const CommandBinding& binding, Object& op) const {
    const auto command = registry_->command(binding.command);
    if (!command) return;
    const auto& d = command->descriptor();
    op["x-zelk-command"] = HTTPJSON(d.id);
    op["x-side-effect"] = HTTPJSON(std::string(DiduzCommands::toString(d.sideEffect)));
    op["x-supports-preview"] = HTTPJSON(d.supportsPreview);
    Array parameters;
    for (const auto& m : binding.path) {
        std::string text = m.summary.value_or("");
        if (m.name == "address") text += " Percent-encode it (`Sheet1!A1:C10` \u2192 `Sheet1%21A1%3AC10`).";
        if (m.kind == ScalarKind::stringOrInteger) text += " Digits are read as the stable id; prefix with `name:` to force a name.";
        parameters.push_back(HTTPJSON::object({{"name", m.name}, {"in", "path"}, {"required", true},
                                               {"schema", scalarSchema(m.kind)}, {"description", trim(text)}}));
    }
    for (const auto& m : binding.query) {
        HTTPJSON schema = scalarSchema(m.kind);
        for (const auto& p : d.inputSchema.properties) {
            if (p.name != m.member) continue;
            if (p.schema.defaultValue) schema = withMember(schema, "default", httpJSON(*p.schema.defaultValue));
            break;
        }
        parameters.push_back(queryParameter(m.name, std::move(schema), m.summary.value_or("")));
    }
    if (d.sideEffect != DiduzCommands::CommandSideEffect::readOnly && d.supportsPreview) parameters.push_back(parameterRef("Preview"));
    if (d.targetsWorkbook) {
        parameters.push_back(parameterRef("ExpectedRevision"));
        parameters.push_back(parameterRef("IfMatch"));
    }
    parameters.push_back(parameterRef("Async"));
    parameters.push_back(parameterRef("Prefer"));
    op["parameters"] = HTTPJSON(std::move(parameters));
    if (binding.acceptsBody) {
        HTTPJSON s = bodySchema(d, binding.boundMembers());
        const HTTPJSON* required = s["required"];
        const bool needed = required && required->arrayValue() && !required->arrayValue()->empty();
        op["requestBody"] = HTTPJSON::object(
            {{"required", needed},
             {"content", HTTPJSON::object({{"application/json", HTTPJSON::object({{"schema", std::move(s)}})}})}});
    }
    const HTTPJSON result = HTTPJSON::object(
        {{"allOf", HTTPJSON::array({ref("CommandResult"),
                                    objectWith({{"output", httpJSON(d.outputSchema.jsonSchema())}})})}});
    const HTTPJSON etag = HTTPJSON::object(
        {{"ETag", HTTPJSON::object({{"description", "The workbook revision after the request, quoted."},
                                    {"schema", type("string")}})}});
    Object responses;
    if (!binding.created) {
        responses["200"] = json(envelope(result), "The command result.", etag);
    } else {
        responses["201"] = json(envelope(result), "Created. `Location` names the new resource when it has a route of its own.", etag);
        responses["200"] = json(envelope(result), "Preview: what would be created; nothing was committed.", etag);
    }
    responses["202"] = json(envelope(ref("Job")), "Accepted as a job (`Prefer: respond-async`). `Location` is the job's URL.");
    for (const auto& code : commandErrors()) responses[code] = errorRef(code);
    op["responses"] = HTTPJSON(std::move(responses));
}

void OpenAPIBuilder::describe(const RouteSpec& route, NativeRoute native, Object& op) const {
    Array parameters;
    for (const auto& n : route.pathParameters()) {
        parameters.push_back(HTTPJSON::object({{"name", n}, {"in", "path"}, {"required", true}, {"schema", type("string")}}));
    }
    std::vector<std::string> errors{"400", "401", "403", "404", "429", "500", "503"};
    const auto append = [&](std::initializer_list<const char*> codes) { errors.insert(errors.end(), codes.begin(), codes.end()); };
    const auto requiredBody = [&](HTTPJSON schema) {
        op["requestBody"] = HTTPJSON::object(
            {{"required", true},
             {"content", HTTPJSON::object({{"application/json", HTTPJSON::object({{"schema", std::move(schema)}})}})}});
    };
    Object responses;
    const HTTPJSON commandList = listOf(ref("CommandDescriptor"));
    switch (native) {
        case NativeRoute::health:
            responses["200"] = ok(HTTPJSON::object({{"type", "object"},
                                                    {"required", HTTPJSON::array({"status"})},
                                                    {"properties", HTTPJSON::object({{"status", HTTPJSON::object({{"const", "ok"}})}})}}));
            errors = {"429", "500", "503"};
            break;
        case NativeRoute::capabilities:
            responses["200"] = ok(objectWith({{"api", obj}, {"application", obj}, {"commands", commandList},
                                              {"commandCount", type("integer")}, {"limits", obj}, {"scopes", obj},
                                              {"features", obj}}));
            break;
        case NativeRoute::application:
        case NativeRoute::agentRunGet:
        case NativeRoute::agentRunCancel: responses["200"] = ok(obj); break;
        case NativeRoute::openAPI:
            responses["200"] = json(obj, "The OpenAPI 3.1 document (not enveloped).");
            break;
        case NativeRoute::commandList:
            responses["200"] = ok(objectWith({{"commands", commandList}, {"count", type("integer")}}));
            break;
        case NativeRoute::commandGet:
            responses["200"] = ok(objectWith({{"command", ref("CommandDescriptor")}, {"toolDefinition", obj},
                                              {"routes", listOf(obj)}}));
            break;
        case NativeRoute::commandRun:
            for (const char* p : {"Preview", "ExpectedRevision", "IfMatch", "Async", "Prefer"}) parameters.push_back(parameterRef(p));
            op["requestBody"] = HTTPJSON::object(
                {{"required", false},
                 {"content", HTTPJSON::object({{"application/json",
                                                HTTPJSON::object({{"schema", HTTPJSON::object({{"type", "object"},
                                                                                               {"description", "The command input (see the command's inputSchema)."}})}})}})}});
            responses["200"] = json(envelope(ref("CommandResult")), "The command result.");
            responses["202"] = json(envelope(ref("Job")), "Accepted as a job.");
            errors = commandErrors();
            break;
        case NativeRoute::jobList:
            parameters.push_back(parameterRef("Limit"));
            parameters.push_back(parameterRef("Cursor"));
            parameters.push_back(queryParameter(
                "state", HTTPJSON::object({{"type", "string"},
                                           {"enum", HTTPJSON::array({"queued", "running", "succeeded", "failed", "cancelled"})}}),
                "Only jobs in this state."));
            parameters.push_back(queryParameter("all", type("boolean"), "Every job, not only the caller's (needs admin:manage)."));
            responses["200"] = ok(page(ref("Job")));
            break;
        case NativeRoute::jobGet:
        case NativeRoute::jobCancel: responses["200"] = ok(ref("Job")); break;
        case NativeRoute::jobEvents: responses["200"] = eventStream("`job` events; the data of each is a Job."); break;
        case NativeRoute::aiModels:
            parameters.push_back(queryParameter("refresh", type("boolean"),
                                                "Ask the providers again instead of using the cached lists."));
            responses["200"] = ok(objectWith({{"models", listOf(obj)}, {"count", type("integer")}, {"providers", listOf(obj)},
                                              {"defaultModel", HTTPJSON::object({{"type", HTTPJSON::array({"string", "null"})}})},
                                              {"routerMode", type("string")}, {"localOnly", type("boolean")}}));
            append({"502"});
            break;
        case NativeRoute::aiChat:
            requiredBody(ref("ChatRequest"));
            responses["200"] = HTTPJSON::object(
                {{"description", "The answer: an envelope around a ChatResult, or with `stream: true` a Server-Sent "
                                 "Events stream (`prepared`, then `message_started`, `text_delta`, `usage`, "
                                 "`message_completed` or `error`)."},
                 {"content", HTTPJSON::object({{"application/json", HTTPJSON::object({{"schema", envelope(ref("ChatResult"))}})},
                                               {"text/event-stream", HTTPJSON::object({{"schema", type("string")}})}})}});
            append({"409", "413", "415", "422", "502"});
            break;
        case NativeRoute::agentRunStart:
            requiredBody(HTTPJSON::object({{"type", "object"}, {"description", "Defined by the host's agent engine."}}));
            responses["202"] = json(envelope(obj), "The run was started. `Location` is its URL.");
            append({"415", "422"});
            break;
        case NativeRoute::agentRunEvents:
            responses["200"] = eventStream("Events of the run, as the agent engine emits them.");
            break;
        case NativeRoute::adminTokenList:
            parameters.push_back(parameterRef("Limit"));
            parameters.push_back(parameterRef("Cursor"));
            responses["200"] = ok(page(ref("Token")));
            break;
        case NativeRoute::adminTokenCreate:
            requiredBody(ref("TokenCreate"));
            responses["201"] = json(envelope(ref("IssuedToken")), "The token, shown once.");
            append({"415"});
            break;
        case NativeRoute::adminTokenRotate:
            responses["200"] = json(envelope(ref("IssuedToken")), "The new token, shown once.");
            append({"409"});
            break;
        case NativeRoute::adminTokenRevoke: responses["200"] = ok(objectWith({{"record", ref("Token")}})); break;
        case NativeRoute::adminClients:
            responses["200"] = ok(objectWith({{"clients", listOf(obj)}, {"count", type("integer")}}));
            append({"501"});
            break;
        case NativeRoute::adminRequests:
            parameters.push_back(parameterRef("Limit"));
            responses["200"] = ok(objectWith({{"requests", listOf(ref("AuditEntry"))}, {"count", type("integer")}}));
            break;
    }
    if (!parameters.empty()) op["parameters"] = HTTPJSON(std::move(parameters));
    for (const auto& code : errors) responses[code] = errorRef(code);
    op["responses"] = HTTPJSON(std::move(responses));
}

HTTPJSON DiduzAPI::openAPIDocument() const { return OpenAPIBuilder(table_, executor_->registry()).document(); }

}  // namespace DiduzAutomationServer
