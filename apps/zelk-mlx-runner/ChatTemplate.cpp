/*
 * Renders a chat template by walking its syntax tree. The constructor parses the source once; each
 * render() then makes a new Renderer, whose exec() runs statements and whose eval() computes
 * expressions, with free functions for the built-in methods, tests and filters. Variables live in
 * a stack of scopes searched from the innermost outwards, and text collects in one output string.
 * Limits on steps and output size bound the work, and a template that breaks a rule ends the
 * render with a TemplateError.
 */
#include "ChatTemplate.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cctype>
#include <optional>
#include <unordered_set>
#include <vector>

#include "TemplateSyntax.hpp"

namespace MLXRunner {

using namespace TemplateSyntax;

// Holds the parsed tree, which render() only reads, so one template can be rendered many times.
struct ChatTemplate::Program {
    Body body;
};

namespace {

// 64 shifted left by 20 bits is 67,108,864 bytes. The limit is tested after each append, so the
// string can pass it briefly by one piece before the error is thrown.
constexpr std::size_t maxOutputBytes = 64u << 20;
// Spent by statements, expressions, loop passes and range() elements alike, so nested loops share
// one budget for the whole render.
constexpr std::size_t maxSteps = 1'000'000;

struct Scope {
    // The transparent comparator lets lookup() search with a string_view without building a
    // string.
    std::map<std::string, TemplateValue, std::less<>> vars;
};

// The state of a single render. An exception may leave extra scopes on the stack, which does no
// harm because the object is discarded with the failed render.
class Renderer {
  public:
    // The caller's variables are copied into the outermost scope, which stays for the whole
    // render. A top-level `set` replaces the entry here and leaves the caller's map alone.
    explicit Renderer(const std::map<std::string, TemplateValue>& globals) {
        scopes_.emplace_back();
        for (const auto& [k, v] : globals) scopes_.back().vars[k] = v;
    }

    // A namespace may come to hold itself (`set ns.n = ns`, or through a list or another namespace), and
    // shared ownership alone would then never free it. Only namespaces change after they are made, so every
    // cycle runs through one: emptying them all when the render ends (or fails) frees everything it made.
    ~Renderer() {
        for (const TemplateValue& ns : namespaces_) {
            // The members are moved into a local first, so the namespace is already empty when
            // they are destroyed. If destroying them leads back to this namespace, there is
            // nothing left in it to release twice.
            TemplateDict members;
            members.swap(*ns.dict());
        }
    }
    // A copy would share the namespaces, and whichever object was destroyed first would empty them
    // for the other.
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void run(const Body& body) {
        for (const auto& node : body) exec(*node);
    }
    std::string take() { return std::move(out_); }

  private:
    std::vector<Scope> scopes_;
    std::vector<TemplateValue> namespaces_;  // every namespace() this render made
    // Namespaces are recognised by address. The pointers stay valid because namespaces_ keeps the
    // values that own these dicts until the render ends.
    std::unordered_set<const TemplateDict*> namespaceDicts_;  // their members
    std::string out_;
    std::size_t steps_ = 0;

    void emit(const std::string& s) {
        out_ += s;
        if (out_.size() > maxOutputBytes) throw TemplateError("The template's output is too long.");
    }
    void step() {
        if (++steps_ > maxSteps) throw TemplateError("The template runs too long.");
    }

    // The innermost match wins, so a loop variable hides an outer one of the same name. An unknown
    // name is no error but gives the undefined value, which `is defined` and the default filter
    // rely on.
    TemplateValue lookup(std::string_view name) const {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
            if (auto f = it->vars.find(name); f != it->vars.end()) return f->second;
        return {};
    }

    void exec(const Node& n) {
        step();
        switch (n.kind) {
            case Node::Kind::text: emit(n.text); break;
            case Node::Kind::output: emit(eval(*n.expr).text()); break;
            case Node::Kind::block: run(n.body); break;
            case Node::Kind::ifs:
                // A branch without a condition is the else. The break inside the body ends this
                // search at the first match; the one after the loop leaves the switch.
                for (const auto& [cond, body] : n.branches)
                    if (!cond || eval(*cond).truthy()) { run(body); break; }
                break;
            case Node::Kind::set: {
                // Evaluated before anything is stored, so `set x = x + 1` reads the old x.
                TemplateValue v = eval(*n.expr);
                if (!n.attribute.empty()) {
                    TemplateValue target = lookup(n.targets[0]);
                    // As in Jinja, members are set on namespaces only: the conversation's own data stays as given.
                    if (!target.dict() || !namespaceDicts_.contains(target.dict()))
                        throw TemplateError("Cannot set a member of " + n.targets[0] + ".");
                    target.set(n.attribute, std::move(v));
                } else if (n.targets.size() == 1) {
                    // Writes go to the innermost scope. If and block bodies open none, so a `set`
                    // there lasts beyond them, but one inside a for loop is gone when the loop
                    // ends; a namespace member is the way to carry a value out.
                    scopes_.back().vars[n.targets[0]] = std::move(v);
                } else {
                    const auto* l = v.list();
                    // The counts must match exactly: `set a, b = [1, 2]` works, three items for
                    // two names do not.
                    if (!l || l->size() != n.targets.size()) throw TemplateError("Cannot unpack in set.");
                    for (std::size_t i = 0; i < l->size(); ++i) scopes_.back().vars[n.targets[i]] = (*l)[i];
                }
                break;
            }
            case Node::Kind::fors: runFor(n); break;
        }
    }

    // Returns a separate list, so a body that adds members to a namespace does not disturb a loop
    // over its keys. A dict yields its keys and a text its single bytes. Undefined and none yield
    // no items, which sends the loop to its else body.
    static TemplateList items(const TemplateValue& v) {
        if (const auto* l = v.list()) return *l;
        TemplateList out;
        if (const auto* d = v.dict())
            for (const auto& [k, e] : *d) out.emplace_back(k);
        else if (v.isString())
            for (char c : v.str()) out.emplace_back(std::string(1, c));
        else if (!v.isUndefined() && !v.isNone())
            throw TemplateError("The value cannot be looped over.");
        return out;
    }

    // Several names need a list of the same length, which is the shape the items() method gives:
    // `for k, v in d.items()` receives two-element lists.
    void bind(const Node& n, const TemplateValue& item) {
        if (n.targets.size() == 1) {
            scopes_.back().vars[n.targets[0]] = item;
            return;
        }
        const auto* l = item.list();
        if (!l || l->size() != n.targets.size()) throw TemplateError("Cannot unpack the loop item.");
        for (std::size_t i = 0; i < l->size(); ++i) scopes_.back().vars[n.targets[i]] = (*l)[i];
    }

    void runFor(const Node& n) {
        TemplateList all = items(eval(*n.expr));
        TemplateList chosen;
        // Filtering is done before the first pass so that the loop counters cover only the chosen
        // items: [1, 2, 3, 4] filtered by `x is even` runs twice, with loop.length 2. The
        // condition gets a scope of its own, so its loop names are gone before an else body runs.
        if (n.filter) {
            scopes_.emplace_back();
            for (const auto& item : all) {
                bind(n, item);
                if (eval(*n.filter).truthy()) chosen.push_back(item);
            }
            scopes_.pop_back();
        } else chosen = std::move(all);
        if (chosen.empty()) {
            run(n.elseBody);
            return;
        }
        // One scope serves all passes, so a variable set in one pass is still there in the next.
        scopes_.emplace_back();
        const auto count = static_cast<std::int64_t>(chosen.size());
        for (std::int64_t i = 0; i < count; ++i) {
            // Charged per pass, so a loop with an empty body uses up the budget too.
            step();
            bind(n, chosen[static_cast<std::size_t>(i)]);
            // With three items the first pass has index0 0, index 1, revindex 3 and revindex0 2;
            // the last has index 3, revindex 1 and revindex0 0. The dict is rebuilt for each pass,
            // and a nested loop hides it until that loop's scope is popped.
            TemplateDict loop{{"index0", i}, {"index", i + 1}, {"first", i == 0}, {"last", i == count - 1},
                              {"length", count}, {"revindex", count - i}, {"revindex0", count - i - 1}};
            // The first item has no predecessor and the last no successor; both are then
            // undefined, so a template can test them with `is defined`.
            loop.emplace_back("previtem", i > 0 ? chosen[static_cast<std::size_t>(i - 1)] : TemplateValue());
            loop.emplace_back("nextitem", i + 1 < count ? chosen[static_cast<std::size_t>(i + 1)] : TemplateValue());
            scopes_.back().vars["loop"] = TemplateValue(std::move(loop));
            run(n.body);
        }
        scopes_.pop_back();
    }

    TemplateValue eval(const Expr& e);
    TemplateValue call(const Expr& e);
    TemplateValue binary(const Expr& e);
};

// Integer arithmetic that leaves 64 bits is refused rather than wrapped.
[[noreturn]] void overflow() { throw TemplateError("The template's arithmetic overflows."); }
// An operator other than + and - is taken as multiplication, so callers must pass one of the
// three.
std::int64_t integerOp(char op, std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    const bool over = op == '+' ? __builtin_add_overflow(a, b, &r) : op == '-' ? __builtin_sub_overflow(a, b, &r)
                                                                              : __builtin_mul_overflow(a, b, &r);
    if (over) overflow();
    return r;
}

// Reals are cut towards zero: 2.9 gives 2 and -2.9 gives -2. A boolean counts as 0 or 1.
std::int64_t toInt(const TemplateValue& v) {
    if (v.kind() == TemplateValue::Kind::integer) return v.integer();
    if (v.isNumber()) {
        const double d = v.number();
        // The limits lie just inside the 64-bit range, where the cast is defined. The test is
        // written as a negation so that NaN, which fails both comparisons, is refused as well.
        if (!(d > -9.2e18 && d < 9.2e18)) throw TemplateError("The number is too large for an integer.");
        return static_cast<std::int64_t>(d);
    }
    if (v.kind() == TemplateValue::Kind::boolean) return v.boolean();
    throw TemplateError("An integer was expected.");
}

// Follows Python's slicing. For "hello", [1:-1] turns the end into 4 and picks 1, 2, 3, giving
// "ell"; on a three-item list, [::-1] starts at 2, stops before -1 and picks 2, 1, 0.
TemplateValue slice(const TemplateValue& v, std::optional<std::int64_t> a, std::optional<std::int64_t> b,
                    std::optional<std::int64_t> c) {
    const std::int64_t stepBy = c.value_or(1);
    if (stepBy == 0) throw TemplateError("A slice step cannot be zero.");
    // For a text the list stays empty, since its bytes are read from v directly.
    TemplateList src = v.isString() ? TemplateList{} : (v.list() ? *v.list() : throw TemplateError("Only lists and texts can be sliced."));
    const std::int64_t n = v.isString() ? static_cast<std::int64_t>(v.str().size()) : static_cast<std::int64_t>(src.size());
    // Negative positions count from the end, and the result is clamped, so bounds outside the
    // value shorten the slice instead of failing.
    auto norm = [n](std::int64_t i, std::int64_t lo, std::int64_t hi) { if (i < 0) i += n; return std::clamp(i, lo, hi); };
    std::int64_t start, stop;
    // Going backwards, the default stop of -1 means one place before the first element. It must
    // not pass through norm, which would turn it into the last position, n - 1.
    if (stepBy > 0) start = a ? norm(*a, 0, n) : 0, stop = b ? norm(*b, 0, n) : n;
    else start = a ? norm(*a, -1, n - 1) : n - 1, stop = b ? norm(*b, -1, n - 1) : -1;
    std::vector<std::int64_t> picks;
    for (std::int64_t i = start; stepBy > 0 ? i < stop : i > stop;) {
        picks.push_back(i);
        // A huge step could carry i past 64 bits; the position would be outside the value anyway,
        // so the loop just ends.
        if (__builtin_add_overflow(i, stepBy, &i)) break;
    }
    if (v.isString()) {
        std::string s;
        for (auto i : picks) s += v.str()[static_cast<std::size_t>(i)];
        return s;
    }
    TemplateList out;
    for (auto i : picks) out.push_back(src[static_cast<std::size_t>(i)]);
    return out;
}

// A miss gives undefined, not an error. In a list of three, -1 becomes 2 and finds the last item,
// while -4 becomes -1 and is out of range. A text key works on dicts only.
TemplateValue index(const TemplateValue& obj, const TemplateValue& key) {
    if (key.isString()) {
        if (obj.dict()) return obj.member(key.str());
        return {};
    }
    if (const auto* l = obj.list(); l && key.isNumber()) {
        auto i = toInt(key);
        if (i < 0) i += static_cast<std::int64_t>(l->size());
        if (i < 0 || i >= static_cast<std::int64_t>(l->size())) return {};
        return (*l)[static_cast<std::size_t>(i)];
    }
    if (obj.isString() && key.isNumber()) {
        auto i = toInt(key);
        const auto n = static_cast<std::int64_t>(obj.str().size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) return {};
        return std::string(1, obj.str()[static_cast<std::size_t>(i)]);
    }
    return {};
}

// Serves the `in` operator, whose operands arrive swapped: the container is on its right. In a
// dict, a key holding an undefined value counts as absent.
bool contains(const TemplateValue& haystack, const TemplateValue& needle) {
    if (haystack.isString()) return needle.isString() && haystack.str().find(needle.str()) != std::string::npos;
    if (const auto* l = haystack.list()) return std::find(l->begin(), l->end(), needle) != l->end();
    if (haystack.dict()) return needle.isString() && !haystack.member(needle.str()).isUndefined();
    return false;
}

// `chars` is a set of characters, not a prefix or suffix: stripping "xy" from "xxabyx" leaves
// "ab". The right-hand scan stops at a, so a text made up only of such characters becomes empty.
std::string strip(const std::string& s, bool left, bool right, const std::string& chars = " \t\n\r\f\v") {
    std::size_t a = 0, b = s.size();
    if (left) while (a < b && chars.find(s[a]) != std::string::npos) ++a;
    if (right) while (b > a && chars.find(s[b - 1]) != std::string::npos) --b;
    return s.substr(a, b - a);
}

// Runs a built-in method by name. A known name with arguments of the wrong type, such as
// startswith with a number, matches no branch and ends at the error below.
TemplateValue method(const TemplateValue& obj, const std::string& name, const std::vector<TemplateValue>& args) {
    auto arg = [&](std::size_t i) -> const TemplateValue& {
        // Stands in for a missing argument, so the branches can test an argument's type without
        // checking the count first. It is static because a reference to it is returned.
        static const TemplateValue undefined;
        return i < args.size() ? args[i] : undefined;
    };
    if (obj.isString()) {
        const std::string& s = obj.str();
        const std::string chars = arg(0).isString() ? arg(0).str() : " \t\n\r\f\v";
        if (name == "strip") return strip(s, true, true, chars);
        if (name == "lstrip") return strip(s, true, false, chars);
        if (name == "rstrip") return strip(s, false, true, chars);
        if (name == "lower" || name == "upper") {
            std::string t = s;
            // The character functions are undefined for negative values, which bytes above 127 can
            // be in a plain char, hence the cast.
            for (auto& c : t) c = static_cast<char>(name == "lower" ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
            return t;
        }
        if ((name == "startswith" || name == "endswith") && arg(0).isString()) {
            const std::string& p = arg(0).str();
            if (p.size() > s.size()) return false;
            return name == "startswith" ? s.compare(0, p.size(), p) == 0 : s.compare(s.size() - p.size(), p.size(), p) == 0;
        }
        if (name == "split") {
            TemplateList out;
            // Without a separator, runs of white space count as one and no empty pieces arise: " a
            // b " gives "a" and "b". With one, empty pieces are kept: "a,,b" split at "," gives
            // "a", "" and "b".
            if (!arg(0).isString()) {
                std::size_t i = 0;
                while (i < s.size()) {
                    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
                    std::size_t j = i;
                    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
                    if (j > i) out.emplace_back(s.substr(i, j - i));
                    i = j;
                }
                return out;
            }
            const std::string& sep = arg(0).str();
            // An empty separator is found at every position without moving i forward, so the loop
            // below would not end.
            if (sep.empty()) throw TemplateError("An empty separator.");
            std::size_t i = 0;
            for (std::size_t j; (j = s.find(sep, i)) != std::string::npos; i = j + sep.size()) out.emplace_back(s.substr(i, j - i));
            out.emplace_back(s.substr(i));
            return out;
        }
        if (name == "replace" && arg(0).isString() && arg(1).isString()) {
            const std::string& from = arg(0).str();
            if (from.empty()) return s;
            std::string t;
            std::size_t i = 0;
            // The search goes on behind the match in the source, so inserted text is not searched
            // again: replacing "aa" by "b" in "aaa" gives "ba".
            for (std::size_t j; (j = s.find(from, i)) != std::string::npos; i = j + from.size()) t += s.substr(i, j - i) + arg(1).str();
            return t + s.substr(i);
        }
    }
    if (auto* d = obj.dict()) {
        if (name == "items") {
            TemplateList out;
            for (const auto& [k, v] : *d) out.emplace_back(TemplateList{TemplateValue(k), v});
            return out;
        }
        if (name == "keys" || name == "values") {
            TemplateList out;
            for (const auto& [k, v] : *d) out.push_back(name == "keys" ? TemplateValue(k) : v);
            return out;
        }
        if (name == "get") {
            // A missing key gives the second argument or, without one, none. Plain member access
            // gives undefined instead.
            auto v = arg(0).isString() ? obj.member(arg(0).str()) : TemplateValue();
            return v.isUndefined() ? (args.size() > 1 ? arg(1) : TemplateValue::none()) : v;
        }
    }
    throw TemplateError("The template calls an unknown method " + name + "().");
}

// Answers the plain form of a test; eval() applies the `not` of `is not`. An unknown name is an
// error, so a misspelt test cannot pass as false.
bool test(const std::string& name, const TemplateValue& v, const std::vector<TemplateValue>& args) {
    using K = TemplateValue::Kind;
    if (name == "defined") return !v.isUndefined();
    if (name == "undefined") return v.isUndefined();
    if (name == "none") return v.isNone();
    if (name == "string") return v.isString();
    if (name == "number") return v.isNumber();
    if (name == "integer") return v.kind() == K::integer;
    if (name == "float") return v.kind() == K::number;
    if (name == "boolean") return v.kind() == K::boolean;
    if (name == "true") return v.kind() == K::boolean && v.boolean();
    if (name == "false") return v.kind() == K::boolean && !v.boolean();
    if (name == "mapping") return v.dict() != nullptr;
    if (name == "sequence" || name == "iterable") return v.list() || v.isString() || v.dict();
    // A value that is not an integer is neither even nor odd. Comparing the remainder with zero
    // also works for negatives, where -3 % 2 is -1.
    if (name == "even" || name == "odd") return v.kind() == K::integer && (v.integer() % 2 == 0) == (name == "even");
    if ((name == "equalto" || name == "eq" || name == "sameas") && !args.empty()) return v == args[0];
    throw TemplateError("The template uses an unknown test " + name + ".");
}

// Several filters take v.text() first, so they accept numbers and other values as well as texts.
TemplateValue filter(const std::string& name, const TemplateValue& v, const std::vector<TemplateValue>& args) {
    if (name == "trim") return strip(v.text(), true, true);
    if (name == "tojson") return v.json();
    if (name == "string") return v.text();
    // Both return the value unchanged, except that `list` on a dict gives its keys.
    if (name == "safe" || name == "list") return name == "list" && v.dict() ? method(v, "keys", {}) : v;
    if (name == "length" || name == "count") {
        if (v.isString()) return static_cast<std::int64_t>(v.str().size());
        if (const auto* l = v.list()) return static_cast<std::int64_t>(l->size());
        if (const auto* d = v.dict()) return static_cast<std::int64_t>(d->size());
        return 0;
    }
    if (name == "lower" || name == "upper") return method(TemplateValue(v.text()), name, {});
    if (name == "capitalize") {
        std::string s = method(TemplateValue(v.text()), "lower", {}).str();
        if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        return s;
    }
    if (name == "replace") return method(TemplateValue(v.text()), "replace", args);
    if (name == "default" || name == "d") {
        // By default only undefined is replaced, so an empty text stays. With a true second
        // argument, values that are not truthy are replaced too: `"" | default("x", true)` gives
        // "x".
        const bool boolean = args.size() > 1 && args[1].truthy();
        if (v.isUndefined() || (boolean && !v.truthy())) return args.empty() ? TemplateValue("") : args[0];
        return v;
    }
    if (name == "first" || name == "last") {
        const auto* l = v.list();
        if (!l || l->empty()) return {};
        return name == "first" ? l->front() : l->back();
    }
    if (name == "reverse") {
        if (v.isString()) return std::string(v.str().rbegin(), v.str().rend());
        if (const auto* l = v.list()) return TemplateList(l->rbegin(), l->rend());
        return v;
    }
    if (name == "join") {
        std::string out;
        const std::string sep = args.empty() ? "" : args[0].text();
        bool first = true;
        // The separator goes before each element but the first, so none trails. A value that is
        // not a list joins to an empty text.
        if (const auto* l = v.list())
            for (const auto& e : *l) out += (first ? "" : sep) + e.text(), first = false;
        return out;
    }
    if (name == "items") return method(v, "items", {});
    // A text is read up to the first character that does not fit: "12px" gives 12 and "abc" gives
    // 0, without an error.
    if (name == "int") return v.isString() ? TemplateValue(static_cast<std::int64_t>(std::strtoll(v.str().c_str(), nullptr, 10))) : TemplateValue(toInt(v));
    if (name == "float") return v.isString() ? TemplateValue(std::strtod(v.str().c_str(), nullptr)) : TemplateValue(v.number());
    throw TemplateError("The template uses an unknown filter " + name + ".");
}

// `and` and `or` are handled before the right operand is evaluated, so it is skipped when the left
// decides. They return the deciding operand itself, not a boolean: `"" or "x"` gives "x".
TemplateValue Renderer::binary(const Expr& e) {
    const std::string& op = e.text;
    if (op == "and") {
        TemplateValue a = eval(*e.args[0]);
        return a.truthy() ? eval(*e.args[1]) : a;
    }
    if (op == "or") {
        TemplateValue a = eval(*e.args[0]);
        return a.truthy() ? a : eval(*e.args[1]);
    }
    TemplateValue a = eval(*e.args[0]), b = eval(*e.args[1]);
    if (op == "==") return a == b;
    if (op == "!=") return !(a == b);
    if (op == "in") return contains(b, a);
    if (op == "not in") return !contains(b, a);
    if (op == "~") return a.text() + b.text();
    if (op == "+") {
        // One text operand is enough to join: "n" + 1 gives "n1". Two lists are joined into a new
        // one, leaving the operands as they were; other pairs fall through to arithmetic.
        if (a.isString() || b.isString()) return a.text() + b.text();
        if (a.list() && b.list()) {
            TemplateList l = *a.list();
            l.insert(l.end(), b.list()->begin(), b.list()->end());
            return l;
        }
    }
    if (op == "<" || op == ">" || op == "<=" || op == ">=") {
        int c;
        if (a.isString() && b.isString()) c = a.str().compare(b.str());
        else if (a.isNumber() && b.isNumber()) c = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
        else throw TemplateError("The template compares values that cannot be ordered.");
        return op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
    }
    if (!a.isNumber() || !b.isNumber()) throw TemplateError("The template does arithmetic on values that are not numbers.");
    const bool ints = a.kind() == TemplateValue::Kind::integer && b.kind() == TemplateValue::Kind::integer;
    if (op == "+" || op == "-" || op == "*") {
        // Two integers give an integer, and a real on either side makes the result real. Plain
        // division below gives a real even for 6 / 3.
        if (ints) return integerOp(op[0], a.integer(), b.integer());
        return op == "+" ? a.number() + b.number() : op == "-" ? a.number() - b.number() : a.number() * b.number();
    }
    if (op == "/") return b.number() == 0 ? throw TemplateError("Division by zero.") : TemplateValue(a.number() / b.number());
    if (op == "//" || op == "%") {
        if (!ints || b.integer() == 0) throw TemplateError("Integer division needs two integers and no zero.");
        // The one quotient that does not fit in 64 bits; C++ leaves its remainder undefined as
        // well, so the check covers both operators.
        if (a.integer() == INT64_MIN && b.integer() == -1) overflow();
        const std::int64_t q = a.integer() / b.integer(), r = a.integer() % b.integer();
        // C++ rounds towards zero, templates expect rounding down. For -7 and 2, C++ gives -3 and
        // -1; the signs of remainder and divisor differ, so the results become -4 and 1, and -4 *
        // 2 + 1 is again -7.
        const bool adjust = r != 0 && ((r < 0) != (b.integer() < 0));
        return op == "//" ? TemplateValue(adjust ? q - 1 : q) : TemplateValue(adjust ? r + b.integer() : r);
    }
    throw TemplateError("The template uses an unknown operator " + op + ".");
}

// args[0] is the callee and the rest are the positional arguments. Function names are fixed here
// and not looked up in the scopes, so a variable called `range` does not hide the function.
TemplateValue Renderer::call(const Expr& e) {
    std::vector<TemplateValue> args;
    for (std::size_t i = 1; i < e.args.size(); ++i) args.push_back(eval(*e.args[i]));
    const Expr& callee = *e.args[0];
    if (callee.kind == Expr::Kind::attribute) return method(eval(*callee.args[0]), callee.text, args);
    if (callee.kind != Expr::Kind::name) throw TemplateError("The template calls something that is not a function.");
    const std::string& f = callee.text;
    if (f == "raise_exception") throw TemplateError("The template refused the conversation: " + (args.empty() ? std::string() : args[0].text()));
    if (f == "namespace") {
        TemplateDict d;
        for (const auto& [k, v] : e.kwargs) d.emplace_back(k, eval(*v));
        namespaces_.emplace_back(std::move(d));
        // Registering the dict is what later allows `set ns.x = ...` on it; exec() refuses dicts
        // that are not in this set.
        namespaceDicts_.insert(namespaces_.back().dict());
        return namespaces_.back();
    }
    if (f == "range") {
        // range(3) gives 0, 1, 2 and range(5, 0, -2) gives 5, 3, 1; the end is left out.
        std::int64_t a = 0, b = 0, s = 1;
        if (args.size() == 1) b = toInt(args[0]);
        else if (args.size() >= 2) a = toInt(args[0]), b = toInt(args[1]), s = args.size() > 2 ? toInt(args[2]) : 1;
        if (s == 0) throw TemplateError("A range step cannot be zero.");
        TemplateList out;
        for (std::int64_t i = a; s > 0 ? i < b : i > b;) {
            // Counting each element makes a huge range hit the step limit before its list can fill
            // the memory.
            step();
            out.emplace_back(i);
            if (__builtin_add_overflow(i, s, &i)) break;
        }
        return out;
    }
    // Accepted whatever its arguments, with an empty text as the result, so the output does not
    // depend on the clock.
    if (f == "strftime_now") return std::string();
    throw TemplateError("The template calls an unknown function " + f + "().");
}

TemplateValue Renderer::eval(const Expr& e) {
    step();
    using K = Expr::Kind;
    switch (e.kind) {
        case K::literal: return e.value;
        case K::name: return lookup(e.text);
        case K::attribute: {
            TemplateValue obj = eval(*e.args[0]);
            return obj.member(e.text);
        }
        case K::index: return index(eval(*e.args[0]), eval(*e.args[1]));
        case K::slice: {
            auto part = [&](std::size_t i) -> std::optional<std::int64_t> {
                // An omitted part is a null pointer and must stay distinct from 0, because its
                // default depends on the direction of the step.
                if (!e.args[i]) return std::nullopt;
                return toInt(eval(*e.args[i]));
            };
            return slice(eval(*e.args[0]), part(1), part(2), part(3));
        }
        case K::call: return call(e);
        case K::filter: {
            std::vector<TemplateValue> args;
            for (std::size_t i = 1; i < e.args.size(); ++i) args.push_back(eval(*e.args[i]));
            return filter(e.text, eval(*e.args[0]), args);
        }
        case K::test: {
            std::vector<TemplateValue> args;
            for (std::size_t i = 1; i < e.args.size(); ++i) args.push_back(eval(*e.args[i]));
            // The inequality flips the result when negated: for a defined x, `x is not defined`
            // compares true with true and gives false.
            return test(e.text, eval(*e.args[0]), args) != e.negated;
        }
        case K::unary: {
            TemplateValue v = eval(*e.args[0]);
            if (e.text == "not") return !v.truthy();
            if (!v.isNumber()) throw TemplateError("Negation of a value that is not a number.");
            if (v.kind() != TemplateValue::Kind::integer) return TemplateValue(-v.number());
            // The smallest 64-bit integer has no positive counterpart.
            if (v.integer() == INT64_MIN) overflow();
            return TemplateValue(-v.integer());
        }
        case K::binary: return binary(e);
        case K::conditional:
            // args[1] is the condition and args[0] the value before the `if`. Only the chosen side
            // is evaluated, so the other may hold something that would fail. Without an else the
            // result is undefined.
            if (eval(*e.args[1]).truthy()) return eval(*e.args[0]);
            return e.args[2] ? eval(*e.args[2]) : TemplateValue();
        case K::list: {
            TemplateList l;
            for (const auto& a : e.args) l.push_back(eval(*a));
            return l;
        }
        case K::dict: {
            TemplateDict d;
            // Keys and values alternate in args, and a key of another type is turned into text.
            for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) d.emplace_back(eval(*e.args[i]).text(), eval(*e.args[i + 1]));
            return d;
        }
    }
    return {};
}

}  // namespace

ChatTemplate::ChatTemplate(std::string_view source) : program_(std::make_unique<Program>()) {
    program_->body = parseTemplate(source);
}
// The destructor and the moves are defaulted here, where Program is complete, because unique_ptr
// needs the full type to delete it.
ChatTemplate::~ChatTemplate() = default;
ChatTemplate::ChatTemplate(ChatTemplate&&) noexcept = default;
ChatTemplate& ChatTemplate::operator=(ChatTemplate&&) noexcept = default;

std::string ChatTemplate::render(const std::map<std::string, TemplateValue>& variables) const {
    Renderer r(variables);
    r.run(program_->body);
    // The text is moved out before the Renderer is destroyed and its namespaces are emptied. If
    // run() throws, the partial output is lost with it.
    return r.take();
}

}  // namespace MLXRunner
