/*
 * Holds JSON values as a variant tree and moves them between text, nlohmann trees and memory.
 * Parsing feeds the library's events to Builder, which gathers finished values into their parents
 * and throws at the first error, so a partly built tree never reaches the caller. Writing,
 * conversion, equality and hashing are recursive walks that switch on kind(). Equality and hash()
 * have to change together, because values that compare equal must hash alike. Lookups return
 * references, either into the tree or to one shared null.
 */
#include "DiduzCommands/Core/JSONValue.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "Platform/JsonString.hpp"
#include "Platform/JsonSyntax.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands {

namespace {

// The exclusive limit for treating a double as an exact integer. From here on neighbouring
// integers collapse: 9007199254740993 is stored as 9007199254740992.
constexpr double twoTo53 = 9007199254740992.0;

// One immutable null that lives as long as the program, so the lookup operators can return a
// reference even when nothing was found.
const JSONValue& nullValue() {
    static const JSONValue value;
    return value;
}

// The finiteness test matters because rounding infinity gives infinity, which would otherwise
// count as integral.
bool isIntegral(double x) { return std::isfinite(x) && std::round(x) == x; }

// Builds a JSONValue from nlohmann's parse events. The stack holds the open containers; the depth check
// runs as each container opens, so no event of a too-deep text is ever built.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
  public:
    // The text is kept for the place of a syntax error; the stack gets room for usual nesting, taken once.
    explicit Builder(std::string_view text) : text_(text) { stack_.reserve(8); }
    // Each handler that returns true tells the parser to go on; failures leave by exception
    // instead of by returning false.
    bool null() override { return put(JSONValue()); }
    bool boolean(bool b) override { return put(JSONValue(b)); }
    bool number_integer(number_integer_t x) override { return put(JSONValue::rawNumber(static_cast<double>(x))); }
    // nlohmann reports non-negative integers here and negative ones through number_integer. Both
    // become doubles, so magnitudes above 2^53 may be rounded.
    bool number_unsigned(number_unsigned_t x) override {
        return put(JSONValue::rawNumber(static_cast<double>(x)));
    }
    bool number_float(number_float_t x, const string_t&) override {
        if (!std::isfinite(x)) fail("Non-finite number");
        return put(JSONValue::rawNumber(x));
    }
    bool string(string_t& s) override { return put(JSONValue(std::move(s))); }
    bool binary(binary_t&) override { fail("Unsupported JSON value"); }
    bool start_object(std::size_t) override { return open(JSONValue::Object{}); }
    // The name arrives before its value, so it waits in key_ until put() files a scalar under it
    // or open() sets it aside for a container.
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue::Array{}); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        fail(Platform::Json::syntaxError(text_, position));
    }

    JSONValue result;

  private:
    std::string_view text_;
    struct Open {
        JSONValue value;
        std::string key;  // the key under which the container goes into its parent object
    };

    [[noreturn]] static void fail(std::string why) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, {}, std::move(why));
    }
    // Delivers a finished value: to result when no container is open, otherwise into the innermost
    // one. In an object, a repeated key overwrites the earlier member, so {"a":1,"a":2} yields 2.
    bool put(JSONValue v) {
        if (stack_.empty()) {
            result = std::move(v);
        } else if (auto* a = stack_.back().value.mutableArray()) {
            // The stack holds only arrays and objects, so a container that is not an array must be
            // an object and the pointer below is not null.
            a->push_back(std::move(v));
        } else {
            (*stack_.back().value.mutableObject())[std::move(key_)] = std::move(v);
        }
        return true;
    }
    bool open(JSONValue container) {
        // The size is read before the push: with 511 containers open the 512th is accepted, and
        // with 512 open the next one throws.
        if (static_cast<int>(stack_.size()) >= JSONValue::maxParseDepth) {
            fail("The data nests arrays and objects deeper than " + std::to_string(JSONValue::maxParseDepth) +
                 " levels.");
        }
        // The container's own name is saved with it, because the keys of its members will
        // overwrite key_.
        stack_.push_back({std::move(container), std::move(key_)});
        return true;
    }
    // Restores the container's name before handing it to put(). For {"a":{"b":1}}, key_ last held
    // "b"; here it becomes "a" again, so the inner object lands under "a" in the outer one.
    bool close() {
        Open top = std::move(stack_.back());
        stack_.pop_back();
        // Must come before put(), which reads key_ when the parent is an object. For an array
        // parent the name is ignored.
        key_ = std::move(top.key);
        return put(std::move(top.value));
    }

    // Innermost container last. Containers are held by value and moved into their parent only on
    // closing, so growth of this vector leaves no dangling links between them.
    std::vector<Open> stack_;
    std::string key_;
};

void writeString(std::string& out, std::string_view s) { Platform::appendJSONString(out, s); }

// Straight into the text: the digits of a number are never a string of their own.
void writeNumber(std::string& out, double x) {
    // JSON has no notation for NaN or infinity, and rawNumber() can let them in.
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    // Large enough for both forms: the shortest round-trip text of a double takes at most 24
    // characters.
    char digits[32];
    // The integer route keeps whole numbers in plain digits: 100000 is written as such, where the
    // shortest double form would be 1e+05. Negative zero comes out as 0. The magnitude test also
    // keeps the cast within range.
    const auto end = isIntegral(x) && std::fabs(x) < twoTo53
                         ? std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(x)).ptr
                         : std::to_chars(digits, digits + sizeof digits, x).ptr;
    out.append(digits, end);
}

// Appends v to out and recurses with depth + 1 for children. When pretty, {"a":[1]} puts "a" after
// two spaces, 1 after four, the closing bracket after two and the closing brace at the margin.
void write(std::string& out, const JSONValue& v, bool pretty, int depth) {
    const auto newline = [&](int level) {
        if (!pretty) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (v.kind()) {
        case JSONValue::Kind::null: out += "null"; return;
        case JSONValue::Kind::boolean: out += *v.boolValue() ? "true" : "false"; return;
        case JSONValue::Kind::number: writeNumber(out, *v.doubleValue()); return;
        case JSONValue::Kind::string: writeString(out, *v.stringValue()); return;
        case JSONValue::Kind::array: {
            const auto& a = *v.arrayValue();
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                newline(depth + 1);
                write(out, a[i], pretty, depth + 1);
            }
            // Empty containers skip this break and stay as [] or {} even when pretty.
            if (!a.empty()) newline(depth);
            out.push_back(']');
            return;
        }
        case JSONValue::Kind::object: {
            const auto& o = *v.objectValue();
            out.push_back('{');
            bool first = true;
            for (const auto& [k, member] : o) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                writeString(out, k);
                out += pretty ? ": " : ":";
                write(out, member, pretty, depth + 1);
            }
            if (!o.empty()) newline(depth);
            out.push_back('}');
            return;
        }
    }
}

// Mixes h into seed in a way that depends on order, so arrays with the same elements in another
// order generally hash differently.
std::size_t combine(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

// The base class is initialised first and copies the text, so moving explanation into the member
// afterwards is fine.
JSONDecodingError::JSONDecodingError(Kind kind, std::vector<PathElement> path, std::string explanation,
                                     std::string missingKey)
    : std::runtime_error(explanation),
      kind_(kind),
      path_(std::move(path)),
      explanation_(std::move(explanation)),
      missingKey_(std::move(missingKey)) {}

JSONValue::JSONValue(double x) noexcept {
    // When the test fails, storage_ keeps its default, which is null.
    if (std::isfinite(x)) storage_ = x;
}

JSONValue JSONValue::rawNumber(double x) noexcept {
    JSONValue v;
    v.storage_ = x;
    return v;
}

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    Object o;
    // Elements of an initializer list are const, so keys and values are copied here, not moved.
    for (const auto& [k, v] : members) o.insert_or_assign(k, v);
    return JSONValue(std::move(o));
}

JSONValue JSONValue::optional(const std::optional<double>& x) { return x ? JSONValue(*x) : JSONValue(); }
JSONValue JSONValue::optional(const std::optional<std::string>& s) { return s ? JSONValue(*s) : JSONValue(); }

std::optional<bool> JSONValue::boolValue() const noexcept {
    if (const bool* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const noexcept {
    if (const double* d = std::get_if<double>(&storage_)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
    const double* d = std::get_if<double>(&storage_);
    // The range test must precede the cast, since converting a double that does not fit the
    // integer type is undefined. 2^53 itself is refused.
    if (!d || !isIntegral(*d) || std::fabs(*d) >= twoTo53) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

std::string_view JSONValue::typeName() const noexcept {
    switch (kind()) {
        case Kind::boolean: return "boolean";
        // Judged without a size limit: 1e300 is called "integer" although intValue() gives nothing
        // for it.
        case Kind::number: return isIntegral(*doubleValue()) ? "integer" : "number";
        case Kind::string: return "string";
        case Kind::array: return "array";
        case Kind::object: return "object";
        case Kind::null: return "null";
    }
    return "null";
}

namespace {

// One body for const and mutable maps; the iterator type follows from the argument. Up to 8
// members are walked, from 9 on the map's own search runs, and the map's transparent comparator
// lets it take the string_view without building a string.
template <class Members>
auto walkOrFind(Members& o, std::string_view key) noexcept -> decltype(o.begin()) {
    constexpr std::size_t walked = 8;
    if (o.size() > walked) return o.find(key);
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it->first.size() == key.size() && std::string_view(it->first) == key) return it;
    return o.end();
}

}  // namespace

JSONValue::Object::const_iterator JSONValue::findMember(const Object& o, std::string_view key) noexcept {
    return walkOrFind(o, key);
}

JSONValue::Object::iterator JSONValue::findMember(Object& o, std::string_view key) noexcept {
    return walkOrFind(o, key);
}

// Never inserts, unlike the map's operator. Chains such as v["a"]["b"] work when "a" is missing,
// because the shared null is itself not an object and yields null again. Use contains() to tell a
// missing member from a null one.
const JSONValue& JSONValue::operator[](std::string_view key) const noexcept {
    const Object* o = objectValue();
    if (!o) return nullValue();
    auto it = findMember(*o, key);
    return it == o->end() ? nullValue() : it->second;
}

const JSONValue& JSONValue::operator[](std::int64_t index) const noexcept {
    const Array* a = arrayValue();
    // Negative indexes do not count from the end; they give null, as does an index equal to the
    // size.
    if (!a || index < 0 || static_cast<std::size_t>(index) >= a->size()) return nullValue();
    return (*a)[static_cast<std::size_t>(index)];
}

bool JSONValue::contains(std::string_view key) const noexcept {
    const Object* o = objectValue();
    return o && findMember(*o, key) != o->end();
}

JSONValue JSONValue::parse(std::string_view text) {
    Builder builder(text);
    // The final true makes the parser demand the end of input after the value, so "1 2" is an
    // error. The returned flag can be ignored because Builder throws on failure.
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    return std::move(builder.result);
}

JSONValue JSONValue::parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string JSONValue::text(bool pretty) const {
    std::string out;
    write(out, *this, pretty, 0);
    return out;
}

nlohmann::json JSONValue::toNlohmann() const {
    switch (kind()) {
        case Kind::null: return nullptr;
        case Kind::boolean: return *boolValue();
        case Kind::number: {
            const double x = *doubleValue();
            if (!std::isfinite(x)) return nullptr;
            // Whole numbers below the limit become library integers, so 3.0 goes over as 3; larger
            // ones stay floating-point.
            if (auto i = intValue()) return *i;
            return x;
        }
        case Kind::string: return *stringValue();
        case Kind::array: {
            // Started as an explicit array, because a default-constructed library value is null
            // and an empty array would turn into null.
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : *arrayValue()) a.push_back(e.toNlohmann());
            return a;
        }
        case Kind::object: {
            nlohmann::json o = nlohmann::json::object();
            for (const auto& [k, v] : *objectValue()) o[k] = v.toNlohmann();
            return o;
        }
    }
    return nullptr;
}

JSONValue JSONValue::fromNlohmann(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return JSONValue(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return rawNumber(static_cast<double>(j.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return rawNumber(static_cast<double>(j.get<std::uint64_t>()));
        // Uses the checking constructor, so a non-finite number from the library becomes null,
        // whereas the integer cases are finite by nature.
        case nlohmann::json::value_t::number_float: return JSONValue(j.get<double>());
        case nlohmann::json::value_t::string: return JSONValue(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(fromNlohmann(e));
            return JSONValue(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            Object o;
            for (const auto& [k, v] : j.items()) o.emplace(k, fromNlohmann(v));
            return JSONValue(std::move(o));
        }
        // Null arrives here, as do library kinds with no counterpart, such as binary.
        default: return JSONValue();
    }
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::null: return true;
        case JSONValue::Kind::boolean: return *a.boolValue() == *b.boolValue();
        // Plain double comparison: 0 equals -0, and a NaN kept by rawNumber() does not equal even
        // itself.
        case JSONValue::Kind::number: return *a.doubleValue() == *b.doubleValue();
        case JSONValue::Kind::string: return Platform::canonicallyEquivalent(*a.stringValue(), *b.stringValue());
        case JSONValue::Kind::array: return *a.arrayValue() == *b.arrayValue();
        case JSONValue::Kind::object: {
            const auto& x = *a.objectValue();
            const auto& y = *b.objectValue();
            // Equal sizes allow the loop below to test only one iterator against its end. Both
            // maps are sorted alike, so members are compared position by position.
            if (x.size() != y.size()) return false;
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
                if (!Platform::canonicallyEquivalent(i->first, j->first) || !(i->second == j->second)) return false;
            }
            return true;
        }
    }
    return false;
}

std::size_t JSONValue::hash() const {
    const auto hashText = [](std::string_view s) {
        // Canonically equivalent texts must hash alike: non-ASCII text is hashed in its decomposed form.
        if (Platform::isASCII(s)) return std::hash<std::string_view>()(s);
        // The result must match the ASCII route where the two meet: the Kelvin sign U+212A
        // decomposes to a plain K and so must hash like "K". The standard guarantees that string
        // and string_view hash equal text equally.
        return std::hash<std::string>()(Platform::toNFD(s));
    };
    switch (kind()) {
        case Kind::null: return 0;
        case Kind::boolean: return combine(1, *boolValue() ? 1 : 0);
        case Kind::number: {
            double x = *doubleValue();
            if (x == 0) x = 0;  // -0 hashes as +0
            return combine(2, std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(x)));
        }
        case Kind::string: return combine(3, hashText(*stringValue()));
        case Kind::array: {
            // Each kind starts from its own seed, so an empty array gives 4, an empty object 5 and
            // null 0.
            std::size_t h = 4;
            for (const auto& e : *arrayValue()) h = combine(h, e.hash());
            return h;
        }
        case Kind::object: {
            std::size_t h = 5;
            // Key and value are combined first, which ties each value to its name before the pair
            // enters the total.
            for (const auto& [k, v] : *objectValue()) h = combine(h, combine(hashText(k), v.hash()));
            return h;
        }
    }
    return 0;
}

}  // namespace DiduzCommands
