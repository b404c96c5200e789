/*
 * Translates a JSON schema into grammar text whose root rule matches JSON written to fit that
 * schema. Builder walks the schema recursively: each call of rule() returns the name of a grammar
 * rule, either a basic one or a new numbered one, which the caller places in its own body.
 * Finished rules collect in the builder and are printed after the basics. Schemas that cannot be
 * expressed end in a SchemaError.
 */
#include "SchemaGrammar.hpp"

#include <map>
#include <set>
#include <vector>

namespace MLXRunner::SchemaGrammar {

namespace {

using MLXRunnerProtocol::LocalJSON;

// Bounds the recursion of the builder: depth 64 is still accepted and 65 throws. Recursive
// references do not run into it, because a known path is answered from refs_.
constexpr int maxDepth = 64;

// A string character is one code point, written or escaped; an escape never names a surrogate, so
// that every string decodes to well-formed text of at most as many characters as the grammar counted.
// A number has at most 16 integer digits, 10 fraction digits and a two-digit exponent, so every number
// the grammar allows is a finite double (below 1e116 in magnitude).
const char* basics = R"(ws ::= " "?
string ::= "\"" char* "\""
char ::= [^"\\\x7F\x00-\x1F] | "\\" (["\\/bfnrt] | "u" ([0-9a-cA-CefEF] hex hex hex | [dD] [0-7] hex hex))
hex ::= [0-9a-fA-F]
integer ::= "-"? ([0-9] | [1-9] [0-9] [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]?)
number ::= integer ("." [0-9] [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]? [0-9]?)? ([eE] [-+]? [0-9] [0-9]?)?
boolean ::= "true" | "false"
null ::= "null"
value ::= object | array | string | number | boolean | null
object ::= "{" ws ( string ws ":" ws value ws ( "," ws string ws ":" ws value ws )* )? "}"
array ::= "[" ws ( value ws ( "," ws value ws )* )? "]"
)";

// Quotes text for the grammar. It is given serialized JSON, so the string a arrives as "a" with
// its quotes and leaves as "\"a\"", which matches those three characters. Control characters other
// than newline, return and tab become hex escapes, such as \x01 for byte 1; bytes from 0x80 up
// pass unchanged.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x", out += hex[c >> 4], out += hex[c & 15];
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Holds the root schema by reference, so the schema must outlive the builder.
class Builder {
  public:
    explicit Builder(const LocalJSON& root) : root_(root) {}

    std::string rule(const LocalJSON& schema, int depth) {
        if (depth > maxDepth) throw SchemaError("the schema nests too deeply");
        if (auto b = schema.boolValue()) {
            if (!*b) throw SchemaError("the schema false allows no value");
            return "value";
        }
        if (!schema.objectValue()) throw SchemaError("a schema must be an object or a boolean");
        // The order of these checks decides: the first keyword found wins and the ones beside it
        // are ignored. A schema with const 1 and type string therefore allows just the text 1.
        if (const LocalJSON* ref = schema["$ref"]) return reference(*ref, depth);
        if (const LocalJSON* c = schema["const"]) return define(literal(c->serialized()));
        if (const LocalJSON* e = schema["enum"]) {
            const auto* items = e->arrayValue();
            if (!items || items->empty()) throw SchemaError("enum must be a non-empty array");
            std::string alt;
            // The values ["a", 1] become the alternatives "\"a\"" | "1".
            for (const auto& v : *items) alt += (alt.empty() ? "" : " | ") + literal(v.serialized());
            return define(alt);
        }
        // Both keywords become a plain choice, so under oneOf a value that fits several branches
        // is accepted too.
        for (const char* k : {"anyOf", "oneOf"})
            if (const LocalJSON* any = schema[k]) {
                const auto* items = any->arrayValue();
                if (!items || items->empty()) throw SchemaError(std::string(k) + " must be a non-empty array");
                std::string alt;
                for (const auto& s : *items) alt += (alt.empty() ? "" : " | ") + rule(s, depth + 1);
                return define(alt);
            }
        const LocalJSON* type = schema["type"];
        // Without a type, the shape is inferred from properties or items, and failing both any
        // JSON value is allowed.
        if (!type) {
            if (schema["properties"]) return object(schema, depth);
            if (schema["items"]) return array(schema, depth);
            return "value";
        }
        if (const auto* types = type->arrayValue()) {
            std::string alt;
            for (const auto& t : *types) alt += (alt.empty() ? "" : " | ") + typed(t, schema, depth);
            if (alt.empty()) throw SchemaError("type must not be an empty list");
            return define(alt);
        }
        return typed(*type, schema, depth);
    }

    std::string text() const {
        std::string out = basics;
        for (const auto& r : rules_) out += r + "\n";
        return out;
    }

  private:
    const LocalJSON& root_;
    std::vector<std::string> rules_;
    std::map<std::string, std::string> refs_;
    int next_ = 0;

    // Shares its counter with reference(), which keeps the names r1, r2 and so on unique.
    std::string define(const std::string& body) {
        const std::string name = "r" + std::to_string(++next_);
        rules_.push_back(name + " ::= " + body);
        return name;
    }

    std::string reference(const LocalJSON& ref, int depth) {
        const auto path = ref.stringValue();
        if (!path) throw SchemaError("$ref must be a string");
        // Each path is built once. Later uses, including those inside its own definition, get the
        // same name.
        if (auto it = refs_.find(std::string(*path)); it != refs_.end()) return it->second;
        const LocalJSON* target = nullptr;
        for (const char* prefix : {"#/$defs/", "#/definitions/"}) {
            const std::string_view p = prefix;
            // For "#/$defs/Node" the prefix has 8 characters, so substr(2, 5) gives the member
            // "$defs", and the remainder "Node" is looked up in it as one key.
            if (path->substr(0, p.size()) == p)
                if (const LocalJSON* defs = root_[p.substr(2, p.size() - 3)]) target = (*defs)[path->substr(p.size())];
        }
        if (*path == "#") target = &root_;
        if (!target) throw SchemaError("the reference " + std::string(*path) + " cannot be resolved");
        // Named before it is built, so that a recursive schema refers to itself.
        const std::string name = "r" + std::to_string(++next_);
        refs_[std::string(*path)] = name;
        const std::string body = rule(*target, depth + 1);
        // A root schema of {"$ref": "#"} gets the name r1 and then the body r1, a rule that could
        // never produce any text.
        if (body == name) throw SchemaError("the reference " + std::string(*path) + " stands for nothing but itself");
        rules_.push_back(name + " ::= " + body);
        return name;
    }

    std::string typed(const LocalJSON& type, const LocalJSON& schema, int depth) {
        const auto t = type.stringValue();
        if (!t) throw SchemaError("type must be a string or a list of strings");
        if (*t == "object") return object(schema, depth);
        if (*t == "array") return array(schema, depth);
        if (*t == "string") return string(schema);
        // These type names are also the names of basic rules, so no new rule is needed.
        if (*t == "integer" || *t == "number" || *t == "boolean" || *t == "null") return std::string(*t);
        throw SchemaError("the type " + std::string(*t) + " is unknown");
    }

    // A non-negative integer member, or -1 when absent or not one.
    static std::int64_t count(const LocalJSON& schema, const char* key) {
        const LocalJSON* v = schema[key];
        const auto i = v ? v->intValue() : std::nullopt;
        return i && *i >= 0 ? *i : -1;
    }

    std::string string(const LocalJSON& schema) {
        const std::int64_t lo = std::max<std::int64_t>(0, count(schema, "minLength"));
        const std::int64_t hi = count(schema, "maxLength");
        if (lo == 0 && hi < 0) return "string";
        // Every counted character is written out in the rule, so the limits also bound the size of
        // the grammar.
        if (lo > 10000 || hi > 10000 || (hi >= 0 && hi < lo)) throw SchemaError("the string lengths are out of range");
        std::string body = "\"\\\"\"";
        // Lengths 2 to 3 give char char char? between the quotes; without a maximum the tail is
        // char*.
        for (std::int64_t i = 0; i < lo; ++i) body += " char";
        if (hi >= 0) for (std::int64_t i = lo; i < hi; ++i) body += " char?";
        else body += " char*";
        return define(body + " \"\\\"\"");
    }

    std::string array(const LocalJSON& schema, int depth) {
        const std::string item = schema["items"] ? rule(*schema["items"], depth + 1) : "value";
        const std::int64_t lo = std::max<std::int64_t>(0, count(schema, "minItems"));
        const std::int64_t hi = count(schema, "maxItems");
        if (lo > 1000 || hi > 1000 || (hi >= 0 && hi < lo)) throw SchemaError("the item counts are out of range");
        // Handled apart because the body built below starts with one item.
        if (hi == 0) return define("\"[\" ws \"]\"");
        const std::string more = "\",\" ws " + item + " ws";
        std::string body = item + " ws";
        // The first item is already in the body, so counting starts at 1. With 2 to 3 items, this
        // loop adds one required item and the next one optional item. With a minimum of 0 the
        // whole body becomes optional, which admits the empty array.
        for (std::int64_t i = 1; i < lo; ++i) body += " " + more;
        if (hi >= 0) for (std::int64_t i = std::max<std::int64_t>(lo, 1); i < hi; ++i) body += " (" + more + ")?";
        else body += " (" + more + ")*";
        return define("\"[\" ws " + (lo == 0 ? "(" + body + ")?" : body) + " \"]\"");
    }

    std::string object(const LocalJSON& schema, int depth) {
        const LocalJSON* props = schema["properties"];
        // Without properties any object is allowed. With them, only the listed members can appear,
        // and an empty list leaves just the empty object.
        if (!props) return "object";
        const auto* members = props->objectValue();
        if (!members) throw SchemaError("properties must be an object");
        std::set<std::string, std::less<>> required;
        if (const LocalJSON* r = schema["required"]; r && r->arrayValue())
            for (const auto& k : *r->arrayValue())
                if (auto s = k.stringValue()) required.insert(std::string(*s));
        // Required members come first and optional ones after them, each group in the order of
        // properties; the grammar accepts no other order.
        std::vector<std::string> must, may;
        for (const auto& [key, sub] : *members) {
            const std::string member = literal(LocalJSON(key).serialized()) + " ws \":\" ws " + rule(sub, depth + 1) + " ws";
            (required.count(key) ? must : may).push_back(member);
        }
        std::string body;
        for (const auto& m : must) body += (body.empty() ? "" : " \",\" ws ") + m;
        if (!must.empty()) {
            // At least one member stands before these, so each optional one can bring its own
            // leading comma.
            for (const auto& m : may) body += " (\",\" ws " + m + ")?";
        } else if (!may.empty()) {
            // No member is required: any ordered selection of the optional ones, empty included.
            std::string alt;
            // One alternative for each possible first member, as that one takes no comma. For a, b
            // and c these are: a, then optional b and c; b, then optional c; c alone.
            for (std::size_t i = 0; i < may.size(); ++i) {
                std::string seq = may[i];
                for (std::size_t j = i + 1; j < may.size(); ++j) seq += " (\",\" ws " + may[j] + ")?";
                alt += (alt.empty() ? "" : " | ") + seq;
            }
            body = "(" + alt + ")?";
        }
        return define("\"{\" ws " + body + " \"}\"");
    }
};

}  // namespace

std::string fromSchema(const LocalJSON& schema) {
    Builder b(schema);
    // This has to run before text(), which prints only the rules gathered so far.
    const std::string start = b.rule(schema, 0);
    return "root ::= " + start + "\n" + b.text();
}

}  // namespace MLXRunner::SchemaGrammar
