/*
 * Supplies the content of the API documentation: the guide list, route lookup and search, schemas
 * flattened into table rows, the OpenAPI export, and example requests. An example starts in
 * DocsExamples::request, which fills path values and then either a body or query values from the
 * command's input schema. There value and body call each other to descend through nested objects.
 * Apart from constant tables, the only state changed is the model's notice, which reports how an
 * export went.
 */
#include "FeatureAutomation/Docs/DocsModel.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "AutomationConsole/ConsoleCompleter.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "FeatureAutomation/Explorer/FormField.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureAutomation {

using DiduzCommands::CommandSchema;
using DiduzCommands::JSONValue;
using SK = CommandSchema::Kind;

// The ids here share one namespace with route signatures: DocsModel::route gives null for each of
// them, so a guide's id must not equal a signature.
const std::vector<DocsGuide>& docsGuides() {
    static const std::vector<DocsGuide> guides{{"overview", "Overview and authentication", "book"},
                                               {"scopes", "Scopes", "key.horizontal"},
                                               {"errors", "Errors", "exclamationmark.triangle"},
                                               {"console", "Console grammar", "terminal"}};
    return guides;
}

// Null means either a guide or an unknown id. Otherwise the pointer refers to an element of
// table.routes(), so use it only while that list exists and is unchanged.
const DiduzAutomationServer::RouteSpec* DocsModel::route(const DiduzAutomationServer::RouteTable& table, const std::string& id) {
    for (const auto& g : docsGuides())
        if (g.id == id) return nullptr;
    for (const auto& r : table.routes())
        if (r.signature() == id) return &r;
    return nullptr;
}

// Keeps the routes whose combined text contains the query, then groups them by tag. The registry
// may be null; the input member names are then left out of the search.
std::vector<EndpointGroup> DocsModel::filtered(const std::vector<DiduzAutomationServer::RouteSpec>& routes,
                                               const std::string& search,
                                               const DiduzCommands::DiduzCommandRegistry* registry) {
    const std::string query = routeFilter(search);
    return groupedByTag(routes, [&](const DiduzAutomationServer::RouteSpec& r) {
        if (query.empty()) return true;
        const auto* binding = r.binding();
        // The spaces keep neighbouring fields apart, so the end of one and the start of the next
        // do not form a false match. A route without a binding contributes an empty command name.
        std::string text = r.path + ' ' + r.summary + ' ' + r.details + ' ' +
                           (binding ? binding->command : "") + ' ' + r.tag + ' ' + r.method.rawValue + ' ';
        if (const auto command = binding && registry ? registry->command(binding->command) : nullptr) {
            bool first = true;
            for (const auto& member : command->descriptor().inputSchema.properties) {
                // The text already ends in a space after the method, so only the second and later
                // member names need a separator.
                if (!std::exchange(first, false)) text += ' ';
                text += member.name;
            }
        }
        // Only the text is lowered here, so matching relies on routeFilter returning a lower-case
        // query. The unsigned char parameter matters because tolower is undefined for negative
        // values, which the bytes of non-ASCII text can be.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text.contains(query);
    });
}

void DocsModel::exportOpenAPI(const DiduzAutomationServer::DiduzAPI& api, const std::filesystem::path& file) {
    try {
        // The document is parsed and printed again to get the indented form. This happens before
        // the write is called, so a parse failure leaves the target file untouched and ends in the
        // notice below.
        Platform::writeFileAtomically(file, JSONValue::parse(api.openAPIDocument().text()).text(true) + "\n");
        notice.set(AT("Exported to %@.", {file.filename().string()}));
    } catch (const std::exception& e) {
        notice.set(std::string("The OpenAPI document could not be saved: ") + e.what());
    }
}

// Lists each property directly before its own members, building dotted names through the prefix.
// An object "output" with a member "diduz" gives "output" and "output.diduz"; an array "columns"
// of objects with "name" gives "columns" and "columns[].name".
std::vector<SchemaRow> SchemaRow::rows(const std::vector<CommandSchema::Property>& properties, const std::string& prefix, int depth) {
    std::vector<SchemaRow> out;
    for (const auto& p : properties) {
        SchemaRow row{prefix + p.name, AutomationConsole::ConsoleCompleter::typeName(p.schema), p.isRequired, p.schema.description.value_or("")};
        // A default is added after the description, or stands alone without one: "Row limit." with
        // default 10 becomes "Row limit. Default: 10."
        if (p.schema.defaultValue)
            row.summary += (row.summary.empty() ? "" : " ") + std::string("Default: ") + p.schema.defaultValue->text(false) + ".";
        out.push_back(row);
        // Limits the descent: counting from depth 0, properties at depth 3 still get a row but
        // their members do not.
        if (depth > 2) continue;
        // Stays empty for scalars and for arrays whose items are not objects, so these add no
        // further rows.
        std::vector<SchemaRow> inner;
        if (p.schema.kind == SK::object)
            inner = rows(p.schema.properties, row.name + ".", depth + 1);
        else if (p.schema.kind == SK::array && p.schema.items() && p.schema.items()->kind == SK::object)
            inner = rows(p.schema.items()->properties, row.name + "[].", depth + 1);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

namespace DocsExamples {

namespace {
// The match is exact and case-sensitive. A name not in the table serves as its own example, so
// "sheet" gives "sheet".
std::string textExample(const std::string& name) {
    static const std::pair<const char*, const char*> table[] = {
        {"range", "A1:B10"}, {"address", "A1:B10"}, {"y", "A1:B10"}, {"x", "C1:C10"}, {"cell", "A1"}, {"anchor", "A1"},
        {"column", "B"}, {"path", "/home/me/Documents/data.csv"}, {"formula", "=SUM(A1:A9)"},
        {"sql", "SELECT * FROM data LIMIT 10"}, {"name", "Example"}, {"title", "Example"}, {"label", "Example"}};
    for (const auto& [key, example] : table)
        if (name == key) return example;
    return name;
}
JSONValue twoRows() { return JSONValue::array({JSONValue::array({1, 2}), JSONValue::array({3, 4})}); }
}  // namespace

// What the schema itself states comes first: its first example, then its default, then its first
// enum value. The kind decides only when all three are missing, so an integer with default 50
// gives 50 and a plain one gives 1.
JSONValue value(const CommandSchema& schema, const std::string& name) {
    if (!schema.examples.empty()) return schema.examples.front();
    if (schema.defaultValue) return *schema.defaultValue;
    if (schema.enumValues && !schema.enumValues->empty()) return schema.enumValues->front();
    switch (schema.kind) {
        case SK::object: return body(schema, {});
        case SK::array:
            if (!schema.items()) return JSONValue::array();
            // Must come before the general case, which would wrap just one example row; this gives
            // a two by two block instead.
            if (name == "values" && schema.items()->kind == SK::array) return twoRows();
            // The item inherits the array's name, so an array "range" of strings becomes
            // ["A1:B10"].
            return JSONValue::array({value(*schema.items(), name)});
        case SK::string: return JSONValue(textExample(name));
        case SK::number:
        case SK::integer: return JSONValue(1);
        case SK::boolean: return JSONValue(true);
        case SK::oneOf: return schema.alternatives.empty() ? JSONValue() : value(schema.alternatives.front(), name);
        default: return JSONValue();
    }
}

// Optional members are left out to keep the example minimal. The exclusions apply to this level
// only, since value passes an empty set for nested objects.
JSONValue body(const CommandSchema& schema, const std::set<std::string>& excluding) {
    JSONValue::Object out;
    for (const auto& p : schema.properties)
        if (p.isRequired && !excluding.contains(p.name)) out[p.name] = value(p.schema, p.name);
    return JSONValue(std::move(out));
}

// The descriptor may be null, as may the route's binding; the request then carries only its id,
// route, time and path values.
DiduzAPIHost::ExplorerRequest request(const DiduzAutomationServer::RouteSpec& route, const DiduzCommands::CommandDescriptor* descriptor) {
    DiduzAPIHost::ExplorerRequest r;
    r.id = Platform::Uuid::random();
    r.route = route.signature();
    r.savedAt = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    for (const auto& p : route.pathParameters()) {
        // The parameter's own name is the fallback, which the tests below replace for known names.
        std::string v = p;
        if (p == "id") v = route.path.contains("/workbooks/") ? "wb_0f1e2d3c" : "job_1";
        if (p == "address") v = "Sheet1!A1:B10";
        if (p == "diduzId") v = "Sheet1";
        if (p == "commandId") v = "range.read";
        r.pathValues[p] = v;
    }
    const auto* binding = route.binding();
    if (!binding || !descriptor) return r;
    if (binding->acceptsBody) {
        // Members the binding already supplies are excluded, so the body does not repeat them.
        auto b = body(descriptor->inputSchema, binding->boundMembers());
        // Set separately because body adds "values" only if the schema requires it. The
        // dereference relies on body returning an object, even when it has no members.
        if (descriptor->id == "range.write") (*b.mutableObject())["values"] = twoRows();
        // With no members the body stays unset instead of becoming "{}".
        if (!b.objectValue()->empty()) r.body = b.text(true);
        return r;
    }
    // Reached only by routes that take no body. The schema is searched by member name but the
    // value is stored under the query name, as the two can differ; optional parameters are left
    // out.
    for (const auto& m : binding->query)
        for (const auto& p : descriptor->inputSchema.properties)
            if (p.name == m.member && p.isRequired) {
                const auto v = value(p.schema, m.member);
                r.queryValues[m.name] = v.isString() ? *v.stringValue() : std::string("1");
            }
    return r;
}

}  // namespace DocsExamples

}  // namespace FeatureAutomation
