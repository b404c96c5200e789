#include "DiduzAutomationServer/Documentation.hpp"

#include <algorithm>

#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzAutomationServer/OpenAPI.hpp"

namespace DiduzAutomationServer::DiduzAPIDocumentation {

using DiduzCommands::CommandSchema;

RouteTable table(const DiduzCommands::DiduzCommandRegistryPtr& registry) { return RouteTable(*registry, RouteFeatures::all); }

HTTPJSON openAPI(const DiduzCommands::DiduzCommandRegistryPtr& registry) {
    const RouteTable t = table(registry);
    return OpenAPIBuilder(t, registry).document();
}

namespace {

std::optional<std::string> scalar(const HTTPJSON& v) {
    if (const auto* a = v.arrayValue()) return a->empty() ? std::optional<std::string>("[]") : std::nullopt;
    if (const auto* o = v.objectValue()) return o->empty() ? std::optional<std::string>("{}") : std::nullopt;
    return v.text();
}

void write(const HTTPJSON& value, std::size_t indent, const std::vector<std::string>& order, std::string& out) {
    const std::string pad(indent, ' ');
    if (const auto* a = value.arrayValue(); a && !a->empty()) {
        for (const auto& e : *a) {
            if (auto s = scalar(e)) {
                out += pad + "- " + *s + "\n";
                continue;
            }
            std::string nested;
            write(e, indent + 2, {}, nested);
            out += pad + "- " + nested.substr(indent + 2);
        }
        return;
    }
    if (const auto* o = value.objectValue(); o && !o->empty()) {
        std::vector<std::string> keys;
        for (const auto& k : order) {
            if (o->contains(k)) keys.push_back(k);
        }
        for (const auto& [k, v] : *o) {  // ascending
            if (std::find(order.begin(), order.end(), k) == order.end()) keys.push_back(k);
        }
        for (const auto& k : keys) {
            const HTTPJSON& v = o->at(k);
            const std::string key = HTTPJSON(k).text();
            if (auto s = scalar(v)) {
                out += pad + key + ": " + *s + "\n";
            } else {
                out += pad + key + ":\n";
                write(v, indent + 2, {}, out);
            }
        }
        return;
    }
    out += pad + scalar(value).value_or("null") + "\n";
}

std::string scopeText(const RouteSpec& route) {
    if (route.access.anonymous) return "none (anonymous)";
    if (route.access.scopes.empty()) return "any valid token";
    std::string out;
    for (const auto& s : AutomationHTTP::sortedScopeTexts(route.access.scopes)) out += (out.empty() ? "`" : ", `") + s + "`";
    return out;
}

std::string escaped(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

std::string typeName(const CommandSchema& s) {
    using K = CommandSchema::Kind;
    std::string name;
    switch (s.kind) {
        case K::object: name = "object"; break;
        case K::array: name = s.items() ? "array of " + typeName(*s.items()) : "array"; break;
        case K::string:
            if (s.enumValues) {
                std::string list;
                for (const auto& v : *s.enumValues) {
                    if (const auto* t = v.stringValue()) list += (list.empty() ? "`" : ", `") + *t + "`";
                }
                name = "one of " + list;
            } else {
                name = "string";
            }
            break;
        case K::number: name = "number"; break;
        case K::integer: name = "integer"; break;
        case K::boolean: name = "boolean"; break;
        case K::null: name = "null"; break;
        case K::any: name = "any"; break;
        case K::oneOf: {
            std::vector<std::string> names;
            for (const auto& a : s.alternatives) {
                auto n = typeName(a);
                if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
            }
            for (const auto& n : names) name += (name.empty() ? "" : " or ") + n;
            break;
        }
    }
    return s.nullable ? name + " or null" : name;
}

std::string defaultText(const CommandSchema& s) {
    return s.defaultValue ? "Default: `" + s.defaultValue->text() + "`." : "";
}

void propertyTable(const std::vector<CommandSchema::Property>& properties, std::string& out) {
    out += "| Member | Type | Required | Description |\n|---|---|---|---|\n";
    const auto row = [&](const std::string& name, const CommandSchema::Property& p) {
        std::string description = p.schema.description.value_or("");
        const auto d = defaultText(p.schema);
        if (!d.empty()) description += (description.empty() ? "" : " ") + d;
        out += "| `" + name + "` | " + escaped(typeName(p.schema)) + " | " + (p.isRequired ? "yes" : "no") + " | " +
               escaped(description) + " |\n";
    };
    for (const auto& p : properties) {
        row(p.name, p);
        const bool array = p.schema.kind == CommandSchema::Kind::array;
        const CommandSchema* holder = array ? p.schema.items() : &p.schema;
        if (!holder) continue;
        for (const auto& child : holder->properties) row(p.name + (array ? "[]." : ".") + child.name, child);
    }
    out += "\n";
}

std::string scalarTypeText(ScalarKind k) { return k == ScalarKind::stringOrInteger ? "name or id" : std::string(toString(k)); }

void commandSection(const RouteSpec& route, const CommandBinding& binding, const DiduzCommands::DiduzCommandRegistry& registry,
                    std::string& out) {
    const auto command = registry.command(binding.command);
    if (!command) return;
    const auto& d = command->descriptor();
    std::vector<std::string> facts{"Command `" + d.id + "`", "scopes: " + scopeText(route),
                                   "side effect: " + std::string(DiduzCommands::toString(d.sideEffect))};
    if (d.sideEffect != DiduzCommands::CommandSideEffect::readOnly && d.supportsPreview) facts.emplace_back("preview");
    if (d.supportsUndo) facts.emplace_back("undoable");
    if (d.isCancellable) facts.emplace_back("cancellable");
    if (binding.created) facts.emplace_back("201 on commit");
    std::string line;
    for (const auto& f : facts) line += (line.empty() ? "" : " \u00B7 ") + f;
    out += line + "\n\n";
    if (!binding.path.empty()) {
        out += "Path parameters\n\n| Name | Fills | Type |\n|---|---|---|\n";
        for (const auto& m : binding.path) out += "| `" + m.name + "` | `" + m.member + "` | " + scalarTypeText(m.kind) + " |\n";
        out += "\n";
    }
    if (!binding.query.empty()) {
        out += "Query parameters\n\n| Name | Type | Description |\n|---|---|---|\n";
        for (const auto& m : binding.query) {
            std::string description = escaped(m.summary.value_or(""));
            for (const auto& p : d.inputSchema.properties) {
                if (p.name != m.member) continue;
                if (p.schema.defaultValue) description += " Default: `" + p.schema.defaultValue->text() + "`.";
                break;
            }
            out += "| `" + m.name + "` | " + scalarTypeText(m.kind) + " | " + description + " |\n";
        }
        out += "\n";
    }
    if (binding.acceptsBody) {
        std::vector<CommandSchema::Property> body;
        const auto bound = binding.boundMembers();
        for (const auto& p : d.inputSchema.properties) {
            if (!bound.contains(p.name)) body.push_back(p);
        }
        if (body.empty()) {
            out += "No request body.\n\n";
        } else {
            out += "Body\n\n";
            propertyTable(body, out);
        }
    }
    if (!d.outputSchema.properties.empty()) {
        out += "`result.output`\n\n";
        propertyTable(d.outputSchema.properties, out);
    }
}

}  // namespace

std::string yaml(const HTTPJSON& value, const std::vector<std::string>& order) {
    std::string out;
    write(value, 0, order, out);
    return out;
}

std::string openAPIYAML(const DiduzCommands::DiduzCommandRegistryPtr& registry) {
    return "# Zelk Vedur Automation API \u2014 OpenAPI 3.1\n"
           "# Generated by `zelk-sheet-apid docs` from the route table and the command descriptors. Do not edit.\n" +
           yaml(openAPI(registry), {"openapi", "info", "servers", "tags", "security", "paths", "components"});
}

std::string referenceMarkdown(const DiduzCommands::DiduzCommandRegistryPtr& registry) {
    const RouteTable t = table(registry);
    std::string out;
    out += "# Zelk Vedur Automation API \u2014 Reference\n\n";
    out += "> Generated by `zelk-sheet-apid docs` from the route table and the command descriptors (API " +
           std::string(DiduzAPI::apiVersion) + "). Do not edit:\n";
    out += "> change the commands or the route table, then regenerate. How to turn the API on, tokens and the other ways\n";
    out += "> of driving the application are in [the automation guide](../automation-api.md); the machine-readable contract\n";
    out += "> is [OPENAPI.yaml](OPENAPI.yaml).\n\n";
    out += "## Conventions\n\n";
    out += "- Base URL: `http://127.0.0.1:<port>` (loopback only). Authentication: `Authorization: Bearer zelk_<id>_<secret>`.\n";
    out += "- Success: `{\"requestId\", \"ok\": true, \"result\", \"timing\": {\"ms\"}, \"revision\"?}`. Failure: `{\"requestId\", "
           "\"ok\": false, \"error\": {\"code\", \"message\", \"details\"}, \"timing\"}`.\n";
    out += "- On command routes `result` is the command result: `{\"command\", \"version\", \"mode\", \"output\", \"workbook\", "
           "\"revisionBefore\", \"revisionAfter\", \"changes\", \"warnings\"}`. The tables below describe `result.output`.\n";
    out += "- Request bodies are JSON objects (`Content-Type: application/json`) holding the command input. Members filled by "
           "the path are not repeated in the body.\n";
    out += "- Routes without a body (GET, DELETE) take the scalar members of the command input as query parameters.\n";
    out += "- Every command route accepts `async=true` or `Prefer: respond-async` (\u2192 202 and a job). Mutating routes marked "
           "*preview* accept `preview=true`. Routes on a workbook accept `If-Match: \"<revision>\"` or "
           "`expectedRevision=<revision>`.\n";
    out += "- Scopes are exact. The *Scopes* column is what the route requires; a command may need `workbook:write` in addition "
           "when its input asks to write a result into a sheet (the body member `output`).\n\n";
    out += "## Routes\n\n| Method | Path | Command | Scopes |\n|---|---|---|---|\n";
    std::vector<std::string> tags;
    for (const auto& r : t.routes()) {
        const auto id = r.commandID();
        out += "| " + r.method.rawValue + " | `" + r.path + "` | " + (id ? "`" + *id + "`" : "\u2014") + " | " + scopeText(r) + " |\n";
        if (std::find(tags.begin(), tags.end(), r.tag) == tags.end()) tags.push_back(r.tag);
    }
    out += "\n";
    for (const auto& tag : tags) {
        out += "## " + tag + "\n\n";
        for (const auto& r : t.routes()) {
            if (r.tag != tag) continue;
            out += "### " + r.method.rawValue + " `" + r.path + "`\n\n";
            out += "**" + r.summary + ".** " + r.details + "\n\n";
            if (const auto* b = r.binding()) {
                commandSection(r, *b, *registry, out);
            } else {
                out += "Scopes: " + scopeText(r) + "\n\n";
            }
        }
    }
    // Every registered command, also those without a route of their own (Python, PDF export, ...): each runs
    // through POST /v1/commands/{commandId}.
    std::vector<DiduzCommands::CommandDescriptor> commands = registry->descriptors();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    out += "## Command catalogue\n\nEvery command the application serves, with the route that runs it: its own, or "
           "`POST /v1/commands/{commandId}`.\n\n| Command | What it does | Side effect | Scopes | Route |\n|---|---|---|---|---|\n";
    for (const auto& d : commands) {
        std::string scopes;
        for (auto scope : d.requiredScopes) scopes += (scopes.empty() ? "`" : ", `") + std::string(DiduzCommands::toString(scope)) + "`";
        std::string route = "`POST /v1/commands/" + d.id + "`";
        for (const auto& r : t.routes())
            if (const auto id = r.commandID(); id && *id == d.id) {
                route = "`" + r.method.rawValue + " " + r.path + "`";
                break;
            }
        out += "| `" + d.id + "` | " + escaped(d.title + (d.summary.empty() ? "" : ". " + d.summary)) + " | " +
               std::string(DiduzCommands::toString(d.sideEffect)) + " | " + (scopes.empty() ? "\u2014" : scopes) + " | " + route + " |\n";
    }
    out += "\n";
    out += "## Scopes\n\n| Scope | Grants |\n|---|---|\n";
    for (TokenScope s : AutomationHTTP::allTokenScopes()) {
        out += "| `" + std::string(AutomationHTTP::toString(s)) + "` | " + std::string(summary(s)) + " |\n";
    }
    out += "\n## Command error codes\n\n| Code | HTTP status |\n|---|---|\n";
    for (auto code : DiduzCommands::DiduzCommandError::allCodes()) {
        out += "| `" + std::string(DiduzCommands::DiduzCommandError::rawValue(code)) + "` | " +
               std::to_string(DiduzAPIErrors::status(code).code) + " |\n";
    }
    out += "\nOther codes come from the transport and the API layer: `unauthorized` / `invalid_token` (401), "
           "`insufficient_scope` (403),\n"
           "`route_not_found` (404), `method_not_allowed` (405), `invalid_json`, `invalid_if_match`, `invalid_limit`, "
           "`invalid_cursor` (400),\n"
           "`unsupported_media_type` (415), `rate_limited` (429), `request_timeout`, `job_queue_full` (503), "
           "`job_not_found`, `token_not_found`,\n"
           "`agent_run_not_found` (404), `token_revoked`, `token_expired` (409), and the `ai_*` codes described in the guide.\n";
    return out;
}

}  // namespace DiduzAutomationServer::DiduzAPIDocumentation
