#include "DiduzCore/Engine/ImpliedIntersection.hpp"

#include <vector>

#include "DiduzCore/Model/ImpliedMark.hpp"

namespace DiduzCore {

namespace {

// A call (under parentheses) of a function whose value is an array of its own size.
bool returnsArray(const Expr& e) {
    const Expr* x = &e;
    while (x->is(Expr::Kind::paren)) x = &x->as<Expr::Paren>().operand;
    const auto* call = x->getIf<Expr::Call>();
    return call && ImpliedIntersection::arrayFunctions().contains(call->name);
}

bool isRange(const Expr& e) {
    switch (e.kind()) {
        case Expr::Kind::range: return true;
        case Expr::Kind::binary: return e.as<Expr::Binary>().op == BinOp::range;
        case Expr::Kind::structured: return !e.as<Expr::Structured>().ref.thisRow;
        default: return false;
    }
}

// The special forms that pass their call's place on to every argument (they choose among values).
bool sharesPlace(std::string_view name) {
    return name == "IF" || name == "IFERROR" || name == "IFNA" || name == "IFS" || name == "SWITCH" ||
           name == "CHOOSE";
}

// Whether argument `index` of such a form is one it chooses and passes on as it stands, a reference
// included, rather than one it looks at to choose: SUM(CHOOSE(2,A1:A2,A1:A3)) and SUM(IF(TRUE,A1:A3,0)) add
// the whole range in the programs that intersect implicitly, while the index of CHOOSE, the conditions of IF
// and IFS and what SWITCH compares take one value. IFERROR and IFNA look at the value they pass on, so
// theirs take one value too.
bool passesOn(std::string_view name, std::size_t index, std::size_t count) {
    if (name == "IF" || name == "CHOOSE") return index > 0;
    if (name == "IFS") return index % 2 == 1;
    // SWITCH(expression, value1, result1, ..., [default]): the results, and a default after the last pair.
    if (name == "SWITCH") return index > 0 && (index % 2 == 0 || index + 1 == count);
    return false;
}

// The functions whose arguments other programs evaluate as arrays even in a plain formula, so that nothing
// inside them is intersected there either.
bool evaluatesArrays(std::string_view name) { return name == "SUMPRODUCT"; }

// Where the walk stands: whether the place is the formula's own value (`one`: the result, and what IF and its
// kin choose for it), and whether a program that intersects implicitly takes one value there (`strict`:
// operands and scalar parameters, whatever the place of their call, as SUM(A1:A5*B1:B5) gives #VALUE!
// outside rows 1 to 5 in such a program). The reading intersects, and the plain form leaves out, the ranges
// of every strict place.
struct Place {
    bool one;
    bool strict;
    bool arrays = false;  // inside a call that evaluates its arguments as arrays: nothing is intersected
};
constexpr Place anything{false, false};
constexpr Place arrays{false, false, true};

class Walk {
  public:
    Walk(ImpliedIntersection& owner, bool plain) : owner_(owner), plain_(plain) {}

    bool failed = false;

    Expr visit(const Expr& e, Place place) {
        if (failed) return e;
        if (isRange(e)) {
            if (!plain_) return place.strict ? impliedIntersection(e) : e;
            if (place.strict) failed = true;  // the other program would intersect what this formula does not
            return e;
        }
        const Place operand = place.arrays ? place : Place{place.one, true};
        switch (e.kind()) {
            case Expr::Kind::implicit: {
                const auto& i = e.as<Expr::Implicit>();
                if (plain_ && place.strict && isRange(i.operand)) return i.operand;  // add() puts it back
                // The first value of an array result, which such a program takes for the cell on its own (and
                // what add() put around a result that may be several values).
                if (plain_ && place.one && (returnsArray(i.operand) || isImpliedIntersection(e)))
                    return visit(i.operand, place);
                Expr x = visit(i.operand, anything);
                return x.sameNode(i.operand) ? e : intersectionLike(e, std::move(x));
            }
            case Expr::Kind::unary: {
                const auto& u = e.as<Expr::Unary>();
                Expr x = visit(u.operand, operand);
                return x.sameNode(u.operand) ? e : Expr::unary(u.op, std::move(x));
            }
            case Expr::Kind::percent: {
                const auto& p = e.as<Expr::Percent>();
                Expr x = visit(p.operand, operand);
                return x.sameNode(p.operand) ? e : Expr::percent(std::move(x));
            }
            case Expr::Kind::paren: {
                const auto& p = e.as<Expr::Paren>();
                Expr x = visit(p.operand, place);
                return x.sameNode(p.operand) ? e : Expr::paren(std::move(x));
            }
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                Expr l = visit(b.lhs, operand);
                Expr r = visit(b.rhs, operand);
                return l.sameNode(b.lhs) && r.sameNode(b.rhs) ? e : Expr::binary(b.op, std::move(l), std::move(r));
            }
            case Expr::Kind::call: {
                const auto& c = e.as<Expr::Call>();
                std::vector<Expr> args;
                for (std::size_t k = 0; k < c.args.size(); ++k) {
                    Expr x = visit(c.args[k], argumentPlace(c.name, k, c.args.size(), place));
                    if (args.empty() && x.sameNode(c.args[k])) continue;
                    if (args.empty()) args.assign(c.args.begin(), c.args.begin() + static_cast<std::ptrdiff_t>(k));
                    args.push_back(std::move(x));
                }
                return args.empty() ? e : Expr::call(c.name, std::move(args));
            }
            default: return e;  // values, cells, names, arrays, spills, lambda calls
        }
    }

  private:
    Place argumentPlace(const std::string& name, std::size_t index, std::size_t count, Place call) {
        if (call.arrays || evaluatesArrays(name)) return arrays;
        if (sharesPlace(name)) return passesOn(name, index, count) ? call : Place{call.one, true};
        const FunctionSpec* spec = owner_.spec(name);
        if (!spec) return anything;  // LET, LAMBDA and functions this registry does not know
        return spec->paramKind(index) == ParamKind::any ? anything : Place{call.one, true};
    }

    ImpliedIntersection& owner_;
    const bool plain_;
};

}  // namespace

const FunctionSpec* ImpliedIntersection::spec(const std::string& name) {
    auto it = specs_.find(name);
    if (it == specs_.end()) it = specs_.emplace(name, registry_.lookup(name)).first;
    return it->second.get();
}

Expr ImpliedIntersection::add(const Expr& expr) {
    Walk walk(*this, false);
    Expr read = walk.visit(expr, {true, true});
    // A plain formula whose value is several values shows one in such a program (the first of an array, the
    // cell in its row or column of a reference); here it would spill.
    return !read.is(Expr::Kind::implicit) && maySpill(read) ? impliedIntersection(std::move(read)) : read;
}

bool ImpliedIntersection::maySpill(const Expr& e) {
    switch (e.kind()) {
        case Expr::Kind::array: {
            const auto& rows = e.as<Expr::Array>().rows;
            return rows.size() > 1 || (rows.size() == 1 && rows[0].size() > 1);
        }
        case Expr::Kind::spill:
        case Expr::Kind::invoke: return true;  // a lambda's value may be anything
        case Expr::Kind::paren: return maySpill(e.as<Expr::Paren>().operand);
        case Expr::Kind::unary: return maySpill(e.as<Expr::Unary>().operand);
        case Expr::Kind::percent: return maySpill(e.as<Expr::Percent>().operand);
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            return maySpill(b.lhs) || maySpill(b.rhs);
        }
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            if (sizedFunctions().contains(c.name) || arrayFunctions().contains(c.name) || c.name == "LET") return true;
            const FunctionSpec* s = sharesPlace(c.name) ? nullptr : spec(c.name);
            if (!s && !sharesPlace(c.name)) return false;  // an unknown function, which gives #NAME?
            // Several values where one is taken make the call element-wise; a parameter that takes anything
            // consumes them (SUM(ROW(A1:A3)) is one value).
            for (std::size_t k = 0; k < c.args.size(); ++k)
                if ((!s || s->paramKind(k) != ParamKind::any) && maySpill(c.args[k])) return true;
            return false;
        }
        default: return false;  // values, cells, names, intersections, ranges (intersected or consumed)
    }
}

const std::set<std::string, std::less<>>& ImpliedIntersection::sizedFunctions() {
    static const std::set<std::string, std::less<>> names = {"ROW",   "COLUMN", "OFFSET", "INDIRECT", "INDEX",
                                                             "MMULT", "MINVERSE", "LINEST", "LOGEST", "TREND",
                                                             "GROWTH"};
    return names;
}

std::optional<Expr> ImpliedIntersection::plainForm(const Expr& expr) {
    if (returnsArray(expr)) return std::nullopt;  // it spills here; a plain formula shows its first value
    Walk walk(*this, true);
    Expr plain = walk.visit(expr, {true, true});
    if (walk.failed) return std::nullopt;
    return plain;
}

const std::set<std::string, std::less<>>& ImpliedIntersection::arrayFunctions() {
    static const std::set<std::string, std::less<>> names = {
        "FILTER", "SORT",     "SORTBY",     "UNIQUE",    "SEQUENCE", "RANDARRAY", "TEXTSPLIT", "VSTACK",
        "HSTACK", "TOCOL",    "TOROW",      "WRAPCOLS",  "WRAPROWS", "TAKE",      "DROP",      "CHOOSECOLS",
        "CHOOSEROWS", "EXPAND", "MAKEARRAY", "MAP",      "BYROW",    "BYCOL",     "SCAN",      "TRANSPOSE",
        "MUNIT",  "FREQUENCY", "GROUPBY",   "PIVOTBY",   "TRIMRANGE"};
    return names;
}

bool ImpliedIntersection::mayNeedIntersection(std::string_view formulaText) {
    // A search for one byte each (find_first_of would test the set once a character). A call or an array
    // literal may give several values without a range in sight (OFFSET(A1,0,1,2), {1,2}).
    return formulaText.find('(') != std::string_view::npos || formulaText.find(':') != std::string_view::npos ||
           formulaText.find('[') != std::string_view::npos || formulaText.find('{') != std::string_view::npos;
}

}  // namespace DiduzCore
