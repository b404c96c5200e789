/*
 * Answers what may follow at the end of a console line by cutting the text into words and choosing
 * a kind of candidate from the words already finished. Control runs from the tokeniser, through
 * the removal of a loop or capture prefix, to one list: command ids, member names with options, or
 * values. That list is narrowed to what is typed and then cut to the limit. The finished words are
 * edited in place, because the parameter list expects the command id in front.
 */
#include "AutomationConsole/ConsoleCompleter.hpp"

#include <algorithm>

#include "Platform/Text/Unicode.hpp"

namespace AutomationConsole {

using DiduzCommands::CommandSchema;

// The enumerator's value is the index into this table, so a kind added or moved in the enum needs
// the same change here.
std::string_view ConsoleCompletion::toString(Kind kind) {
    static constexpr std::string_view names[] = {"command", "parameter", "value", "variable", "option"};
    return names[static_cast<std::size_t>(kind)];
}

// Walks the enumerators from 0 to option and compares exact names, so option has to stay the last
// one for the others to be found.
std::optional<ConsoleCompletion::Kind> ConsoleCompletion::kindFromString(std::string_view text) {
    for (int k = 0; k <= static_cast<int>(Kind::option); ++k)
        if (toString(static_cast<Kind>(k)) == text) return static_cast<Kind>(k);
    return std::nullopt;
}

namespace ConsoleCompleter {

namespace {

using Candidate = ConsoleCompletion::Candidate;
using Kind = ConsoleCompletion::Kind;

std::string lower(std::string_view s) { return Platform::toLower(s); }

// The line cut into user-perceived characters, with the words before the one being typed.
struct Words {
    std::vector<std::string> chars;    // one entry per user-perceived character
    std::vector<std::string> finished;  // each cut at its first blank
    std::int64_t currentStart = 0;      // in characters
    std::string current;
    bool open = false;                  // an unclosed string or bracket
};

// Makes one pass and splits at blanks outside strings and brackets, so a JSON value with blanks
// stays one word. Brackets are only counted, without pairing their kinds, since the text may be
// unfinished.
Words tokenise(std::string_view text) {
    Words w;
    const auto bounds = Platform::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) w.chars.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    const auto n = static_cast<std::int64_t>(w.chars.size());
    bool inString = false, stringOpen = false, inToken = false;
    std::int64_t depth = 0, start = 0;
    std::vector<std::int64_t> starts;
    auto begin = [&](std::int64_t at) {
        if (!inToken) inToken = true, start = at;
    };
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string& c = w.chars[static_cast<std::size_t>(i)];
        if (inString) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            if (c == "\\") ++i;
            else if (c == "\"") inString = false, stringOpen = false;
            continue;
        }
        if (c == "\"") {
            begin(i);
            inString = true, stringOpen = true;
        } else if (c == "{" || c == "[") {
            ++depth;
            begin(i);
        } else if (c == "}" || c == "]") {
            --depth;
        } else if ((c == " " || c == "\t") && depth <= 0) {
            if (inToken) starts.push_back(start), inToken = false;
        } else {
            begin(i);
        }
    }
    if (depth > 0 || stringOpen) {
        w.open = true;
        return w;
    }
    // After a trailing blank nothing is being typed, so the current word is empty and starts at
    // the end: for "range.read " that is 11.
    w.currentStart = inToken ? start : n;
    for (std::int64_t i = w.currentStart; i < n; ++i) w.current += w.chars[static_cast<std::size_t>(i)];
    for (std::int64_t s : starts) {
        // Only the part up to the first blank is kept; later steps need just a command id, an
        // option or the name before "=", so a={"x": 1} is stored as a={"x":.
        std::string word;
        for (std::int64_t i = s; i < n && w.chars[static_cast<std::size_t>(i)] != " " && w.chars[static_cast<std::size_t>(i)] != "\t"; ++i)
            word += w.chars[static_cast<std::size_t>(i)];
        w.finished.push_back(std::move(word));
    }
    return w;
}

// Drops empty parts, so "a..b" gives a and b, and a trailing dot adds nothing. The parser keeps
// such parts and refuses them.
std::vector<std::string> splitPath(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto dot = text.find('.', from);
        const auto part = text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        if (!part.empty()) parts.emplace_back(part);
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    return parts;
}

// Opens a oneOf by one level, so that the members and values of each alternative can be offered;
// another schema stands for itself. The pointers refer into s, which has to outlive the result.
std::vector<const CommandSchema*> candidatesOf(const CommandSchema& s) {
    std::vector<const CommandSchema*> out;
    if (s.kind == CommandSchema::Kind::oneOf)
        for (const auto& a : s.alternatives) out.push_back(&a);
    else
        out.push_back(&s);
    return out;
}

std::string detail(const CommandSchema::Property& p) {
    std::string out = p.isRequired ? "required " : "";
    out += typeName(p.schema);
    if (p.schema.description) out += " — " + *p.schema.description;
    return out;
}

void keepPrefixed(std::vector<Candidate>& list, std::string_view typed) {
    const std::string q = lower(typed);
    if (q.empty()) return;
    std::erase_if(list, [&](const Candidate& c) { return !lower(c.text).starts_with(q); });
}

// Cuts the tail, so the order made by the callers decides what survives. A negative limit counts
// as 0; cast directly to size_t it would ask for a huge list.
ConsoleCompletion answer(std::int64_t from, std::int64_t to, std::vector<Candidate> list, std::int64_t limit) {
    if (static_cast<std::int64_t>(list.size()) > limit) list.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, limit)));
    return {from, to, std::move(list)};
}

// Ids that start with the word come before those that merely contain it, so "read" still finds
// range.read in the second group. An empty word is a prefix of any id and lists them all.
std::vector<Candidate> commands(std::string_view word, const DiduzCommands::DiduzCommandRegistry& registry) {
    const std::string q = lower(word);
    std::vector<Candidate> starting, containing;
    for (const auto& d : registry.descriptors()) {
        const std::string id = lower(d.id);
        if (id.starts_with(q)) starting.push_back({d.id, d.title, Kind::command});
        else if (id.find(q) != std::string::npos) containing.push_back({d.id, d.title, Kind::command});
    }
    starting.insert(starting.end(), containing.begin(), containing.end());
    return starting;
}

std::vector<Candidate> parameters(const Words& w, const DiduzCommands::CommandDescriptor& d) {
    std::vector<std::string> used;
    // Starts at 1 because word 0 is the command id. Whole keys are recorded, so options.a=1 hides
    // options.a but not options.
    for (std::size_t i = 1; i < w.finished.size(); ++i)
        if (const auto eq = w.finished[i].find('='); eq != std::string::npos) used.push_back(w.finished[i].substr(0, eq));
    auto isUsed = [&](const std::string& key) { return std::ranges::find(used, key) != used.end(); };
    std::vector<Candidate> out;
    // For options.fo the schema at options supplies the members, and each candidate repeats the
    // prefix, as in options.format=, because it replaces the whole current word.
    if (const auto dot = w.current.rfind('.'); dot != std::string::npos) {
        const auto parts = splitPath(std::string_view(w.current).substr(0, dot));
        const auto* member = ConsoleResolver::schemaAt(parts, d.inputSchema);
        // The empty list still goes out with a real range: the position was understood, but the
        // path leads to no schema.
        if (!member) return out;
        std::string prefix;
        for (const auto& p : parts) prefix += p + ".";
        for (const auto* s : candidatesOf(*member))
            for (const auto& p : s->properties)
                if (!isUsed(prefix + p.name)) out.push_back({prefix + p.name + "=", detail(p), Kind::parameter});
        return out;
    }
    // Two passes put the required members first, so a small limit cuts optional ones and options
    // before them.
    for (const bool required : {true, false})
        for (const auto& p : d.inputSchema.properties)
            if (p.isRequired == required && !isUsed(p.name)) out.push_back({p.name + "=", detail(p), Kind::parameter});
    auto present = [&](std::string_view option, bool prefix) {
        return std::ranges::any_of(w.finished, [&](const std::string& f) { return prefix ? f.starts_with(option) : f == option; });
    };
    if (d.supportsPreview && !present("--preview", false))
        out.push_back({"--preview", "show what would change, change nothing", Kind::option});
    if (!present("--json", false)) out.push_back({"--json", "the input as one JSON object", Kind::option});
    if (d.targetsWorkbook && !present("--expect", true))
        out.push_back({"--expect", "fail unless the workbook is at this revision", Kind::option});
    return out;
}

// Collects what the schema allows at the key, then the "@" and "$" names; the caller narrows the
// result by v. A key unknown to the schema still gets the variables.
std::vector<Candidate> values(std::string_view key, std::string_view v, const DiduzCommands::CommandDescriptor& d,
                              const ConsoleEnvironment& env) {
    std::vector<Candidate> out;
    if (const auto* s = ConsoleResolver::schemaAt(splitPath(key), d.inputSchema)) {
        for (const auto* c : candidatesOf(*s)) {
            if (c->enumValues)
                for (const auto& e : *c->enumValues)
                    if (const auto* text = e.stringValue()) out.push_back({*text, "", Kind::value});
            if (c->kind == CommandSchema::Kind::boolean) {
                out.push_back({"true", "", Kind::value});
                out.push_back({"false", "", Kind::value});
            }
        }
        if (s->defaultValue && out.empty() && v.empty()) out.push_back({s->defaultValue->text(false), "default", Kind::value});
    }
    if (v.empty() || v.starts_with("@"))
        for (const auto name : ConsoleEnvironment::variableNames) {
            const auto held = env.variables.find(name);
            // A variable that is unset or holds no string shows its general description instead of
            // a value.
            const std::string* text = held == env.variables.end() ? nullptr : held->second.stringValue();
            out.push_back({"@" + std::string(name), text ? *text : std::string(ConsoleEnvironment::describe(name)), Kind::variable});
        }
    if (v.empty() || v.starts_with("$"))
        for (const auto& [name, value] : env.bindings) out.push_back({"$" + name, "captured value", Kind::variable});
    return out;
}

}  // namespace

ConsoleCompletion complete(std::string_view text, const DiduzCommands::DiduzCommandRegistry& registry,
                           const ConsoleEnvironment& environment, std::int64_t limit) {
    Words w = tokenise(text);
    if (w.open) return ConsoleCompletion::none();
    const auto end = static_cast<std::int64_t>(w.chars.size());
    auto& words = w.finished;
    if (!words.empty() && words.front() == "for") {
        const auto colon = std::ranges::find_if(words, [](const std::string& x) { return x.ends_with(":"); });
        if (colon == words.end()) return ConsoleCompletion::none();
        // What follows the colon is treated like a line of its own, so a capture may come next:
        // "for $w in $list: $r = " loses both prefixes and then gets command ids.
        words.erase(words.begin(), colon + 1);
    }
    if (words.size() >= 2 && words[0].starts_with("$") && words[1] == "=") {
        words.erase(words.begin(), words.begin() + 2);
    } else if (words.size() == 1 && words[0].starts_with("$") && (w.current == "=" || w.current.empty())) {
        return ConsoleCompletion::none();
    }
    if (words.empty()) {
        if (w.current.starts_with("$") || w.current == "for") return ConsoleCompletion::none();
        return answer(w.currentStart, end, commands(w.current, registry), limit);
    }
    const auto command = registry.command(words.front());
    if (!command) return ConsoleCompletion::none();
    const auto& d = command->descriptor();
    if (const auto eq = w.current.find('='); eq != std::string::npos) {
        const std::string key = w.current.substr(0, eq), v = w.current.substr(eq + 1);
        auto list = values(key, v, d, environment);
        keepPrefixed(list, v);
        // The key is counted in characters, not bytes, and 1 is added for the "=", so only the
        // value is replaced: in range.read sheet=Da the word starts at 11, giving 11 + 5 + 1 = 17
        // and the range 17 to 19.
        const auto from = w.currentStart + static_cast<std::int64_t>(Platform::graphemeCount(std::string_view(w.current).substr(0, eq))) + 1;
        return answer(from, end, std::move(list), limit);
    }
    auto list = parameters(w, d);
    keepPrefixed(list, w.current);
    return answer(w.currentStart, end, std::move(list), limit);
}

std::string typeName(const CommandSchema& s) {
    using K = CommandSchema::Kind;
    std::string out;
    switch (s.kind) {
    case K::object: out = "object"; break;
    case K::array: out = s.items() ? "array of " + typeName(*s.items()) : "array"; break;
    case K::string: {
        std::vector<std::string> texts;
        if (s.enumValues)
            for (const auto& e : *s.enumValues)
                if (const auto* t = e.stringValue()) texts.push_back(*t);
        if (s.enumValues && !s.enumValues->empty()) {
            out = "one of ";
            for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
        } else {
            out = "string";
        }
        break;
    }
    case K::number: out = "number"; break;
    case K::integer: out = "integer"; break;
    case K::boolean: out = "boolean"; break;
    // Returns at once, so that a nullable null does not read "null or null".
    case K::null: return "null";
    case K::any: out = "any"; break;
    case K::oneOf: {
        // Alternatives with the same text appear once: two object forms and a string give "object
        // or string".
        std::vector<std::string> names;
        for (const auto& a : s.alternatives)
            if (auto n = typeName(a); std::ranges::find(names, n) == names.end()) names.push_back(std::move(n));
        for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " or " : "") + names[i];
        break;
    }
    }
    if (s.nullable) out += " or null";
    return out;
}

}  // namespace ConsoleCompleter
}  // namespace AutomationConsole
