/*
 * Turns the values typed for an API route into one prepared request, and that request into curl,
 * Python or JavaScript source. prepare builds the path, the query and the body in that order; for
 * a route bound to a registered command it also merges the same values into a command input and
 * checks it against the command's schema. Input it cannot use ends in a RequestBuildError with a
 * location such as "$path.name", "$query.name" or "$". The three writers work from the prepared
 * request and an optional token alone, each quoting for its own language.
 */
#include "DiduzAPIHost/APIRequestBuilder.hpp"

#include <fmt/format.h>

#include "AutomationHTTP/Response.hpp"

namespace DiduzAPIHost::APIRequestBuilder {

using DiduzAutomationServer::ScalarKind;
using DiduzCommands::JSONValue;

namespace {

// Spelled out as ASCII ranges because std::isalnum depends on the locale, and bytes above 127 must
// count as not alphanumeric here.
bool isAlphanumeric(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Works byte by byte, so a UTF-8 character becomes one escape for each of its bytes: a space gives
// %20 and "é" gives %C3%A9. Characters in keep pass unchanged.
std::string percentEncode(std::string_view text, std::string_view keep) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Formatting goes through unsigned char, since a plain char may be negative and would not
        // print as two hex digits.
        const auto c = static_cast<unsigned char>(ch);
        if (isAlphanumeric(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Unlike trimSpacesAndTabs, this drops line breaks too, so a body of nothing but blank lines
// counts as no body.
std::string trimAllBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n\r\v\f") - first + 1);
}

// Splits the template at slashes and joins the pieces again, dropping empty ones. "/sheets/{id}/"
// with id " a b " gives "/sheets/a%20b".
std::string buildPath(const std::string& templateText, const std::map<std::string, std::string>& values) {
    std::string path;
    std::size_t at = 0;
    // The last piece sets at to one past the size, which ends the loop.
    while (at <= templateText.size()) {
        auto end = templateText.find('/', at);
        if (end == std::string::npos) end = templateText.size();
        const std::string piece = templateText.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        path += '/';
        // Only a piece that is wholly in braces is a parameter; any other piece is copied as it
        // stands, without encoding.
        if (piece.size() >= 2 && piece.front() == '{' && piece.back() == '}') {
            const std::string name = piece.substr(1, piece.size() - 2);
            auto found = values.find(name);
            const std::string value = found == values.end() ? std::string() : trimSpacesAndTabs(found->second);
            // A missing or blank value is refused because an empty segment would change which path
            // is addressed.
            if (value.empty()) throw RequestBuildError("The path parameter {" + name + "} has no value.", "$path." + name);
            path += encodePathValue(value);
        } else {
            path += piece;
        }
    }
    return path;
}

std::optional<JSONValue::Object> parseBody(const AutomationHTTP::HTTPMethod& method, const std::string& body) {
    const std::string text = trimAllBlanks(body);
    const auto& m = method.rawValue;
    // For other methods the typed text is ignored, even when it is not valid JSON.
    if ((m != "POST" && m != "PUT" && m != "PATCH") || text.empty()) return std::nullopt;
    JSONValue value;
    try {
        value = JSONValue::parse(text);
    } catch (const std::exception&) {
        throw RequestBuildError("The body is not valid JSON.", "$");
    }
    // Arrays and plain values are refused because path and query members are merged into the body
    // as an object.
    if (!value.isObject()) throw RequestBuildError("The body must be a JSON object.", "$");
    return *value.objectValue();
}

// Merges in a fixed order: body, then path, then query. A later source replaces a member of the
// same name, so a path value wins over one typed in the body.
void fillCommandInput(const DiduzAutomationServer::CommandBinding& binding, const ExplorerRequest& request,
                      const DiduzCommands::DiduzCommandRegistry& registry,
                      const std::optional<JSONValue::Object>& body, PreparedRequest& out) {
    auto command = registry.command(binding.command);
    if (!command) return;  // not registered here: nothing to run in process
    JSONValue::Object input = body.value_or(JSONValue::Object{});
    for (const auto& m : binding.path) {
        auto found = request.pathValues.find(m.name);
        if (found != request.pathValues.end()) input.insert_or_assign(m.member, scalar(found->second, m.kind, "$path." + m.name));
    }
    for (const auto& m : binding.query) {
        auto found = request.queryValues.find(m.name);
        // Empty query values are skipped, as they are in the URL that prepare builds.
        if (found != request.queryValues.end() && !found->second.empty())
            input.insert_or_assign(m.member, scalar(found->second, m.kind, "$query." + m.name));
    }
    JSONValue value(std::move(input));
    const auto& descriptor = command->descriptor();
    const auto issues = descriptor.inputSchema.issues(value, "$", 1);
    // Only the first issue is reported, with its own path as the location.
    if (!issues.empty()) throw RequestBuildError(issues[0].path + ": " + issues[0].message, issues[0].path);
    // The command is set only after the schema has accepted the input, so a filled command always
    // comes with an input that passed.
    out.command = descriptor.id;
    out.commandInput = std::move(value);
}

// Parses the stored body again so it can be laid out either way. A request with no body and one
// whose body does not parse both give nothing; the bodies prepare stores are its own JSON output.
std::optional<std::string> bodyText(const PreparedRequest& request, bool pretty) {
    if (!request.body) return std::nullopt;
    try {
        return JSONValue::parse(*request.body).text(pretty);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Makes a double-quoted literal that both Python and JavaScript read, with a backslash before each
// quote and backslash.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Tokens the service issues are made of these; anything else is not put between double quotes, where
// the shell would expand "$(…)" or a backquote in it.
bool plainToken(std::string_view token) {
    for (char ch : token) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isAlphanumeric(c) && std::string_view("-._~+/=").find(ch) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// A single-quoted shell string cannot hold a single quote, so the string is closed, an escaped
// quote added and the string opened again: it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The slash is not among the kept characters, so "a/b" goes out as a%2Fb and stays one segment.
// Nor is the dot: ".." goes out as %2E%2E.
std::string encodePathValue(std::string_view value) { return percentEncode(value, "-_~!$'()*,:@"); }

JSONValue scalar(const std::string& text, ScalarKind kind, const std::string& location) {
    if (kind == ScalarKind::boolean && text.empty()) {
        // The server reads an empty query flag as true; a typed value must say which.
        throw RequestBuildError(location + ": must be true or false; got \u201C\u201D", location);
    }
    try {
        return DiduzAutomationServer::convert(kind, text, location);
    } catch (const AutomationHTTP::APIError& e) {
        // Gives callers one error type to handle, with the location of the typed value in place of
        // the server's own error.
        throw RequestBuildError(e.message, location);
    }
}

// Throws at the first problem, so a returned request has a complete path, an object as body if it
// has one, and a command input that passed its schema if a command is set.
PreparedRequest prepare(const DiduzAutomationServer::RouteSpec& route, const ExplorerRequest& request,
                        const DiduzCommands::DiduzCommandRegistry& registry, std::uint16_t port) {
    PreparedRequest out;
    out.method = route.method;
    out.preview = request.preview;
    const std::string path = buildPath(route.path, request.pathValues);
    // Null for a route without a command binding; such a route gets no command input and its query
    // names are not filtered.
    const auto* binding = route.binding();

    std::string query;
    auto add = [&](const std::string& name, const std::string& value) {
        query += query.empty() ? "" : "&";
        query += percentEncode(name, "-._~") + "=" + percentEncode(value, "-._~");
    };
    for (const auto& [name, value] : request.queryValues) {
        if (value.empty()) continue;
        // A bound route sends only the query names its binding knows, so the URL and the command
        // input are made from the same names.
        if (binding && std::none_of(binding->query.begin(), binding->query.end(),
                                    [&](const auto& m) { return m.name == name; }))
            continue;
        add(name, value);
    }
    // Added after the loop because preview is a field of its own and need not be among the
    // binding's query names.
    if (request.preview) add("preview", "true");

    const auto body = parseBody(route.method, request.body);
    // Written anew from the parsed value, so the typed spacing is not sent.
    if (body) out.body = JSONValue(*body).text(false);
    if (binding) fillCommandInput(*binding, request, registry, body, out);

    out.url = fmt::format("http://127.0.0.1:{}{}", port, path);
    if (!query.empty()) out.url += "?" + query;
    out.headers["Accept"] = "application/json";
    if (out.body) out.headers["Content-Type"] = "application/json";
    return out;
}

// Puts the URL, each header and the body on lines of their own, joined by a backslash and a line
// break so the shell reads one command.
std::string curl(const PreparedRequest& request, const std::optional<std::string>& token) {
    std::vector<std::string> pieces;
    // The path is sent as built: curl would otherwise squash dot segments itself.
    pieces.push_back("curl -sS --path-as-is -X " + request.method.rawValue + " " + shellQuoted(request.url));
    // Without a token the placeholder stands in its place, and it goes between double quotes like
    // a plain token.
    const std::string credential = token ? *token : std::string(tokenPlaceholder);
    if (!token || plainToken(*token)) {
        pieces.push_back("-H \"Authorization: Bearer " + credential + "\"");
    } else {
        pieces.push_back("-H " + shellQuoted("Authorization: Bearer " + credential));
    }
    for (const auto& [name, value] : request.headers) {
        // Accept is left out of the printed command; the other headers are kept.
        if (name != "Accept") pieces.push_back("-H " + shellQuoted(name + ": " + value));
    }
    if (auto text = bodyText(request, false)) pieces.push_back("-d " + shellQuoted(*text));
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : " \\\n  ") + p;
    return out;
}

// With no token given, the script reads it from the environment when it runs. The body must be
// valid JSON, as prepare leaves it: the body variable is defined only if it parses, while the data
// argument is written whenever a body is present.
std::string python(const PreparedRequest& request, const std::optional<std::string>& token) {
    std::string out = "import json, os, urllib.request\n\n";
    out += token ? "token = " + literal(*token) + "\n" : "token = os.environ[\"ZELK_DIDUZ_TOKEN\"]\n";
    if (auto text = bodyText(request, true)) {
        // An apostrophe written as \u0027 cannot end the raw triple-quoted string; json.loads reads it back.
        std::string safe;
        for (char c : *text) safe += c == '\'' ? std::string("\\u0027") : std::string(1, c);
        // The raw string keeps backslashes such as the one in \n for json.loads to read, where a
        // normal string would already turn them into characters.
        out += "body = json.loads(r'''" + safe + "''')\n";
    }
    out += "request = urllib.request.Request(\n";
    out += "    " + literal(request.url) + ",\n";
    out += "    method=\"" + request.method.rawValue + "\",\n";
    out += "    headers={\"Authorization\": f\"Bearer {token}\"";
    if (request.body) out += ", \"Content-Type\": \"application/json\"";
    out += "},\n";
    if (request.body) out += "    data=json.dumps(body).encode(),\n";
    out += ")\n";
    out += "with urllib.request.urlopen(request) as response:\n";
    out += "    print(json.dumps(json.load(response), indent=2))\n";
    return out;
}

// The snippet uses await at top level, so it has to run as an ES module.
std::string javascript(const PreparedRequest& request, const std::optional<std::string>& token) {
    std::string out =
        token ? "const token = " + literal(*token) + ";\n" : "const token = process.env.ZELK_DIDUZ_TOKEN;\n";
    out += "const response = await fetch(" + literal(request.url) + ", {\n";
    out += "  method: \"" + request.method.rawValue + "\",\n";
    out += "  headers: { Authorization: `Bearer ${token}`";
    if (request.body) out += ", \"Content-Type\": \"application/json\"";
    out += " },\n";
    if (auto text = bodyText(request, true)) {
        std::string indented;
        // JSON is a valid JavaScript expression, so the body goes in unquoted. Line breaks inside
        // JSON strings are escaped, so the indent added here touches only the layout.
        for (char c : *text) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
        out += "  body: JSON.stringify(" + indented + "),\n";
    }
    out += "});\n";
    out += "console.log(JSON.stringify(await response.json(), null, 2));\n";
    return out;
}

}  // namespace DiduzAPIHost::APIRequestBuilder
