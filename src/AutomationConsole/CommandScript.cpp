/*
 * Turns a script's source into runnable text by filling its {{name}} placeholders, and converts
 * scripts, saved versions and run records to and from JSON. For a run, substituted() takes the
 * parameters from effectiveParameters(), picks a value for each and lets placed() fit it in at
 * each occurrence. placed() asks quotingAt() which quoting holds there and then escapes the value,
 * passes it through or refuses it. The JSON readers fetch members through small typed helpers, so
 * missing or mistyped data ends in a ConsoleError that says what is wrong.
 */
#include "AutomationConsole/CommandScript.hpp"

#include <algorithm>

#include "AutomationConsole/ConsoleParser.hpp"
#include "AutomationConsole/ConsoleResolver.hpp"
#include "DiduzCommands/Core/ChangeHistory.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AutomationConsole {

namespace {

// These three tables serve both directions: toString indexes them by the enum's numeric value, and
// indexOf turns a found position back into the enum. Their order must therefore match the
// enumerators. The words are also what saved JSON holds, so renaming one makes older data
// unreadable.
constexpr std::string_view kindNames[] = {"text", "number", "file", "folder"};
constexpr std::string_view modeNames[] = {"transaction", "stepByStep"};
constexpr std::string_view outcomeNames[] = {"succeeded", "failed", "cancelled"};

template <std::size_t N>
std::optional<std::size_t> indexOf(const std::string_view (&names)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return i;
    return std::nullopt;
}

// Unicode space separators and the tab, trimmed from the inside of a placeholder's braces.
bool isSpaceSeparator(char32_t cp) {
    // Line breaks are not in the set, so a name next to one keeps it after trimming.
    return cp == '\t' || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string trimSpaces(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!isSpaceSeparator(Platform::decodeUTF8(s, i))) break;
        begin = i;
    }
    while (end > begin) {
        // Stepping back one character means skipping UTF-8 continuation bytes (10xxxxxx) to reach
        // the first byte. A no-break space is C2 A0: the scan starts at A0, moves to C2 and
        // decodes the pair as 0xA0.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!isSpaceSeparator(Platform::decodeUTF8(s, i))) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

// ---- JSON helpers (errors name the member) ----

[[noreturn]] void unreadable(const std::string& what) { throw ConsoleError("The script data is not readable: " + what + "."); }

// The typed readers below go through here, so a missing key is reported as missing before its type
// is looked at.
const JSONValue& member(const JSONValue& j, std::string_view key) {
    if (!j.isObject()) unreadable("expected an object");
    if (!j.contains(key)) unreadable("“" + std::string(key) + "” is missing");
    return j[key];
}
std::string string(const JSONValue& j, std::string_view key) {
    const auto* s = member(j, key).stringValue();
    if (!s) unreadable("“" + std::string(key) + "” is not a string");
    return *s;
}
double number(const JSONValue& j, std::string_view key) {
    const auto v = member(j, key).doubleValue();
    if (!v) unreadable("“" + std::string(key) + "” is not a number");
    return *v;
}
std::int64_t integer(const JSONValue& j, std::string_view key) {
    const auto v = member(j, key).intValue();
    if (!v) unreadable("“" + std::string(key) + "” is not an integer");
    return *v;
}
bool boolean(const JSONValue& j, std::string_view key) {
    const auto v = member(j, key).boolValue();
    if (!v) unreadable("“" + std::string(key) + "” is not a boolean");
    return *v;
}
Platform::Uuid uuid(const JSONValue& j, std::string_view key) {
    const auto v = Platform::Uuid::fromString(string(j, key));
    if (!v) unreadable("“" + std::string(key) + "” is not a UUID");
    return *v;
}
WallTime moment(const JSONValue& j, std::string_view key) {
    const auto v = DiduzCommands::isoDateFromText(string(j, key));
    if (!v) unreadable("“" + std::string(key) + "” is not a date");
    return *v;
}
const JSONValue::Array& array(const JSONValue& j, std::string_view key) {
    const auto* a = member(j, key).arrayValue();
    if (!a) unreadable("“" + std::string(key) + "” is not an array");
    return *a;
}
std::string upper(const Platform::Uuid& id) { return Platform::toUpper(id.string()); }

// ---- substitution by context ----

enum class Quoting { bare, doubleQuoted, singleQuoted };

// The quoting in force at byte `pos` of one line, by the line language's rules: a value's first
// character decides whether it is a JSON value, a single-quoted text or a bare word, and inside JSON only
// its strings are quoted.
Quoting quotingAt(std::string_view line, std::size_t pos) {
    // The scan keeps its state from the start of the line up to pos. depth counts open brackets of
    // a JSON value, braces and square ones alike; dq and sq mark an open string. In
    // title="{{value}}" the quote right after “=” sets dq, so the placeholder is double-quoted; in
    // baseRevenue={{revenue}} nothing is open and it is bare.
    int depth = 0;
    bool dq = false, sq = false, escaped = false;
    bool tokenStart = true, valueStart = false, jsonOption = false, equalsSeen = false;
    for (std::size_t i = 0; i < pos && i < line.size(); ++i) {
        const char c = line[i];
        if (dq) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') dq = false;
            continue;
        }
        if (sq) {
            if (c == '\'') {
                // A doubled quote is a literal one inside the text, so both characters are skipped
                // and the string stays open.
                if (i + 1 < line.size() && line[i + 1] == '\'') ++i;
                else sq = false;
            }
            continue;
        }
        if (depth > 0) {
            if (c == '"') dq = true;
            else if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') --depth;
            continue;
        }
        if (c == ' ' || c == '\t') {
            tokenStart = true;
            equalsSeen = false;
            valueStart = jsonOption;  // the object of "--json" may follow its blanks
            continue;
        }
        // The flag lasts for one character, because only the first character of a value can open a
        // quote or a JSON value. In title=a"b the quote comes second and is part of a bare word.
        const bool startsValue = valueStart;
        valueStart = false;
        if (tokenStart) {
            jsonOption = line.substr(i).starts_with("--json");
            tokenStart = false;
        }
        if (startsValue) {
            if (c == '"') { dq = true; continue; }
            if (c == '\'') { sq = true; continue; }
            if (c == '{' || c == '[') { depth = 1; continue; }
        }
        // Only the first “=” of a token separates name and value. In a=b="c the second one belongs
        // to the value, so the quote after it opens nothing.
        if (c == '=' && !equalsSeen) {
            equalsSeen = true;
            valueStart = true;
        }
    }
    return dq ? Quoting::doubleQuoted : sq ? Quoting::singleQuoted : Quoting::bare;
}

std::string jsonEscaped(std::string_view v) {
    std::string out;
    for (const char ch : v) {
        // char may be signed. Without the cast a UTF-8 byte above 0x7F could count as less than
        // 0x20 and index hex out of range; with it such bytes are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// A bare word must stay one token. The characters of the first test matter only in front, so a-b
// passes and -b does not; blanks, control characters and quotes are refused at any position.
bool plainToken(std::string_view v) {
    if (v.empty() || std::string_view("-$@{['\"").find(v.front()) != std::string_view::npos) return false;
    return std::none_of(v.begin(), v.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7F || c == '"' || c == '\'';
    });
}

std::size_t lineNumberAt(std::string_view text, std::size_t pos) {
    std::size_t n = 1;
    // A “\r\n” pair counts once, at its “\n”; a lone “\r” counts by itself. This matches the way
    // sourceLines splits, so the number in an error is the index of that line plus one.
    for (std::size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++n;
    return n;
}

// The value as its placeholder's context must hold it; throws for a value that would become more than one.
std::string placed(const ScriptParameter& p, const std::string& value, std::string_view text, std::size_t at, std::size_t length) {
    std::size_t lineStart = 0;
    // At position 0, at - 1 would wrap to the largest size and the search would cover the whole
    // text.
    if (at > 0)
        if (const std::size_t k = text.find_last_of("\r\n", at - 1); k != std::string_view::npos) lineStart = k + 1;
    const std::string_view line = text.substr(lineStart);
    const std::size_t offset = at - lineStart;
    auto refuse = [&](const std::string& why) -> ConsoleError {
        return ConsoleError("Line " + std::to_string(lineNumberAt(text, at)) + ": the value of “" + p.label + "” " + why,
                            std::nullopt, std::nullopt, "invalid_input");
    };
    switch (quotingAt(line, offset)) {
    case Quoting::doubleQuoted: return jsonEscaped(value);
    case Quoting::singleQuoted: {
        if (value.find_first_of("\r\n") != std::string::npos) throw refuse("cannot hold a line break here.");
        std::string out;
        // Doubling is the only escape this quoting has: it's becomes it''s. That is why a line
        // break had to be refused above.
        for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out;
    }
    case Quoting::bare: break;
    }
    // This comes before plainToken, so a leading “-” in a number is judged by the number parser
    // and not refused as the start of an option.
    if (p.kind == ScriptParameter::Kind::number) {
        if (!ConsoleResolver::number(value)) throw refuse("must be a number; got “" + value + "”.");
        return value;
    }
    if (plainToken(value)) return value;
    // A path with blanks (from a file chooser) stands as one quoted value where the placeholder is the
    // whole value.
    const bool wholeValue = offset > 0 && line[offset - 1] == '=' &&
                            (offset + length >= line.size() || line[offset + length] == ' ' || line[offset + length] == '\t' ||
                             line[offset + length] == '\r' || line[offset + length] == '\n');
    // With path={{file}}, the value my data.csv becomes path="my data.csv". If the placeholder
    // were only part of a word, the added quotes would land in its middle, so that case is refused
    // below.
    if ((p.kind == ScriptParameter::Kind::file || p.kind == ScriptParameter::Kind::folder) && wholeValue)
        return "\"" + jsonEscaped(value) + "\"";
    throw refuse("must be one word here (no blanks, quotes or leading “-”, “$” or “@”): put its placeholder in quotes.");
}

}  // namespace

std::string_view toString(ScriptParameter::Kind kind) { return kindNames[static_cast<std::size_t>(kind)]; }
std::optional<ScriptParameter::Kind> parameterKindFromString(std::string_view text) {
    if (auto i = indexOf(kindNames, text)) return static_cast<ScriptParameter::Kind>(*i);
    return std::nullopt;
}
std::string_view toString(CommandScript::RunMode mode) { return modeNames[static_cast<std::size_t>(mode)]; }
std::optional<CommandScript::RunMode> runModeFromString(std::string_view text) {
    if (auto i = indexOf(modeNames, text)) return static_cast<CommandScript::RunMode>(*i);
    return std::nullopt;
}
std::string_view toString(ScriptRunRecord::Outcome outcome) { return outcomeNames[static_cast<std::size_t>(outcome)]; }

// Splits at “\n”, “\r” and “\r\n”. The rest after the last break is added even when empty, so an
// empty text gives one empty line and “a\n” gives “a” and an empty line. The results are views
// into text, which must outlive them.
std::vector<std::string_view> sourceLines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        out.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

ScriptParameter ScriptParameter::make(std::string name, std::string label, Kind kind, std::string defaultValue) {
    // The name has to be copied before the next line moves it away.
    if (label.empty()) label = name;
    return ScriptParameter{std::move(name), std::move(label), kind, std::move(defaultValue)};
}

JSONValue ScriptParameter::json() const {
    return JSONValue::object({{"name", name}, {"label", label}, {"kind", std::string(toString(kind))}, {"defaultValue", defaultValue}});
}

ScriptParameter ScriptParameter::fromJSON(const JSONValue& j) {
    const auto kind = parameterKindFromString(string(j, "kind"));
    if (!kind) unreadable("“kind” is not one of text, number, file, folder");
    return ScriptParameter{string(j, "name"), string(j, "label"), *kind, string(j, "defaultValue")};
}

// Names come out in order of first appearance and without repeats: “{{b}} {{ a }} {{b}}” gives b,
// a. Braces around something that is not an identifier are passed over, and an opening without a
// close ends the search.
std::vector<std::string> CommandScript::placeholders(std::string_view text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = text.find("{{", from);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        std::string inner = trimSpaces(text.substr(open + 2, close - open - 2));
        if (ConsoleParser::isIdentifier(inner) && std::find(out.begin(), out.end(), inner) == out.end()) out.push_back(std::move(inner));
        from = close + 2;
    }
    return out;
}

// Declared parameters come first, in their declared order, but only those the placeholders name.
// Names without a declaration follow with the settings make() gives them. With x and y declared
// and the placeholders z and y, the result is y, z.
std::vector<ScriptParameter> CommandScript::effectiveParameters() const {
    const auto names = placeholders();
    std::vector<ScriptParameter> out;
    for (const auto& p : parameters)
        if (std::find(names.begin(), names.end(), p.name) != names.end()) out.push_back(p);
    for (const auto& n : names)
        if (std::none_of(out.begin(), out.end(), [&](const ScriptParameter& p) { return p.name == n; }))
            out.push_back(ScriptParameter::make(n));
    return out;
}

std::string CommandScript::substituted(const std::map<std::string, std::string, std::less<>>& values, bool lenient) const {
    std::string text = source;
    for (const auto& p : effectiveParameters()) {
        std::string value;
        // An empty value counts as not given, so it falls back to the default. If that is empty
        // too, a strict call throws.
        if (const auto it = values.find(p.name); it != values.end() && !it->second.empty()) value = it->second;
        else value = p.defaultValue;
        // A number needs “0”, since placed() would refuse the parameter's name in a bare position.
        if (value.empty() && lenient) value = p.kind == ScriptParameter::Kind::number ? "0" : p.name;
        if (value.empty())
            throw ConsoleError("The parameter “" + p.label + "” has no value.", std::nullopt, std::nullopt, "missing_parameter");
        for (const std::string& form : {"{{" + p.name + "}}", "{{ " + p.name + " }}"}) {
            std::size_t at = 0;
            while ((at = text.find(form, at)) != std::string::npos) {
                // Each occurrence is fitted in by itself, because one value may stand in different
                // contexts: a quote in it is escaped inside a JSON string but refused in a bare
                // word.
                const std::string put = placed(p, value, text, at, form.size());
                text.replace(at, form.size(), put);
                // Going on after the inserted text keeps this search from finding the placeholder
                // again in a value that contains it, which would never end.
                at += put.size();
            }
        }
    }
    return text;
}

JSONValue CommandScript::json() const {
    JSONValue::Array params;
    for (const auto& p : parameters) params.push_back(p.json());
    return JSONValue::object({{"id", upper(id)},
                              {"name", name},
                              {"summary", summary},
                              {"source", source},
                              {"parameters", JSONValue(std::move(params))},
                              {"mode", std::string(toString(mode))},
                              {"updatedAt", DiduzCommands::isoDateText(updatedAt)}});
}

// Each member read here is required, and the first missing or malformed one throws, so a half-read
// script is never returned. Other members of the object are ignored.
CommandScript CommandScript::fromJSON(const JSONValue& j) {
    CommandScript s;
    s.id = uuid(j, "id");
    s.name = string(j, "name");
    s.summary = string(j, "summary");
    s.source = string(j, "source");
    for (const auto& p : array(j, "parameters")) s.parameters.push_back(ScriptParameter::fromJSON(p));
    const auto mode = runModeFromString(string(j, "mode"));
    if (!mode) unreadable("“mode” is not transaction or stepByStep");
    s.mode = *mode;
    s.updatedAt = moment(j, "updatedAt");
    return s;
}

JSONValue ScriptVersion::json() const {
    return JSONValue::object({{"id", upper(id)}, {"savedAt", DiduzCommands::isoDateText(savedAt)}, {"script", script.json()}});
}

ScriptVersion ScriptVersion::fromJSON(const JSONValue& j) {
    return ScriptVersion{uuid(j, "id"), moment(j, "savedAt"), CommandScript::fromJSON(member(j, "script"))};
}

JSONValue ScriptStepRecord::json() const {
    JSONValue j = JSONValue::object({{"index", index},
                                     {"line", line},
                                     {"text", text},
                                     {"command", command},
                                     {"succeeded", succeeded},
                                     {"summary", summary},
                                     {"durationMs", durationMs}});
    // The member is written only when there is a code. fromJSON mirrors this: without it errorCode
    // stays unset, but if it is there it must be a string.
    if (errorCode) (*j.mutableObject())["errorCode"] = *errorCode;
    return j;
}

ScriptStepRecord ScriptStepRecord::fromJSON(const JSONValue& j) {
    ScriptStepRecord r;
    r.index = integer(j, "index");
    r.line = integer(j, "line");
    r.text = string(j, "text");
    r.command = string(j, "command");
    r.succeeded = boolean(j, "succeeded");
    r.summary = string(j, "summary");
    if (j.contains("errorCode")) r.errorCode = string(j, "errorCode");
    r.durationMs = number(j, "durationMs");
    return r;
}

JSONValue ScriptRunRecord::json() const {
    JSONValue::Array stepList;
    for (const auto& s : steps) stepList.push_back(s.json());
    JSONValue::Object params;
    for (const auto& [k, v] : parameters) params.emplace(k, v);
    return JSONValue::object({{"id", upper(id)},
                              {"scriptID", upper(scriptID)},
                              {"scriptName", scriptName},
                              {"startedAt", DiduzCommands::isoDateText(startedAt)},
                              {"durationMs", durationMs},
                              {"outcome", std::string(toString(outcome))},
                              {"mode", std::string(toString(mode))},
                              {"message", message},
                              {"steps", JSONValue(std::move(stepList))},
                              {"parameters", JSONValue(std::move(params))}});
}

ScriptRunRecord ScriptRunRecord::fromJSON(const JSONValue& j) {
    ScriptRunRecord r;
    r.id = uuid(j, "id");
    r.scriptID = uuid(j, "scriptID");
    r.scriptName = string(j, "scriptName");
    r.startedAt = moment(j, "startedAt");
    r.durationMs = number(j, "durationMs");
    const auto outcome = indexOf(outcomeNames, string(j, "outcome"));
    if (!outcome) unreadable("“outcome” is not succeeded, failed or cancelled");
    r.outcome = static_cast<Outcome>(*outcome);
    const auto mode = runModeFromString(string(j, "mode"));
    if (!mode) unreadable("“mode” is not transaction or stepByStep");
    r.mode = *mode;
    r.message = string(j, "message");
    for (const auto& s : array(j, "steps")) r.steps.push_back(ScriptStepRecord::fromJSON(s));
    const auto* params = member(j, "parameters").objectValue();
    if (!params) unreadable("“parameters” is not an object");
    for (const auto& [k, v] : *params) {
        // One value of another type rejects the whole record; nothing is converted to text.
        if (!v.stringValue()) unreadable("a parameter value is not a string");
        r.parameters.emplace(k, *v.stringValue());
    }
    return r;
}

}  // namespace AutomationConsole
