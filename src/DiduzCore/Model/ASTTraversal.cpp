// Traversal of formula trees: the children of a node, walks, maps that copy only what changed, and the
// function names a formula calls.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Detail/ExprChildren.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"

namespace DiduzCore {

namespace {

// Recurses once per tree level, so the native stack depth grows with the height of the tree.
void walkImpl(const Expr& e, const std::function<void(const Expr&)>& visit) {
    visit(e);
    Detail::forEachChild(e, [&](const Expr& c) { walkImpl(c, visit); });
}

// Declared ahead because mapImpl and mapAll call each other. The result tells whether an item
// changed; callers use `out` only when it is true.
bool mapAll(const std::vector<Expr>& xs, const std::function<Expr(const Expr&)>& t, std::vector<Expr>& out);

// Post-order rebuild. Change is judged by node identity, not by equality: a transform that hands
// back its argument everywhere returns the original root, while one that returns an equal but new
// node forces every ancestor to be rebuilt.
Expr mapImpl(const Expr& e, const std::function<Expr(const Expr&)>& t) {
    bool changed = false;
    auto one = [&](const Expr& c) {
        Expr m = mapImpl(c, t);
        if (!m.sameNode(c)) changed = true;
        return m;
    };
    Expr rebuilt;
    switch (e.kind()) {
        case Expr::Kind::array: {
            const auto& a = e.as<Expr::Array>();
            std::vector<std::vector<Expr>> rows;
            for (std::size_t i = 0; i < a.rows.size(); ++i) {
                std::vector<Expr> row;
                if (mapAll(a.rows[i], t, row)) {
                    // The first changed row triggers the copy of the unchanged rows before it;
                    // later unchanged rows are then appended one by one. With three rows and only
                    // row 1 changed, `rows` receives old row 0, the new row 1, then old row 2.
                    // Without a change it stays empty and `e` is reused.
                    if (!changed) {
                        rows.reserve(a.rows.size());
                        rows.assign(a.rows.begin(), a.rows.begin() + static_cast<std::ptrdiff_t>(i));
                        changed = true;
                    }
                    rows.push_back(std::move(row));
                } else if (changed) {
                    rows.push_back(a.rows[i]);
                }
            }
            rebuilt = changed ? Expr::array(std::move(rows)) : e;
            break;
        }
        case Expr::Kind::unary: {
            const auto& u = e.as<Expr::Unary>();
            Expr x = one(u.operand);
            rebuilt = changed ? Expr::unary(u.op, std::move(x)) : e;
            break;
        }
        case Expr::Kind::percent: {
            Expr x = one(e.as<Expr::Percent>().operand);
            rebuilt = changed ? Expr::percent(std::move(x)) : e;
            break;
        }
        case Expr::Kind::binary: {
            const auto& b = e.as<Expr::Binary>();
            // Both operands are mapped before `changed` is read, left one first. If only one
            // changed, the other handle still shares its old node.
            Expr l = one(b.lhs);
            Expr r = one(b.rhs);
            rebuilt = changed ? Expr::binary(b.op, std::move(l), std::move(r)) : e;
            break;
        }
        case Expr::Kind::call: {
            const auto& c = e.as<Expr::Call>();
            std::vector<Expr> args;
            rebuilt = mapAll(c.args, t, args) ? Expr::call(c.name, std::move(args)) : e;
            break;
        }
        case Expr::Kind::invoke: {
            const auto& c = e.as<Expr::Invoke>();
            Expr callee = one(c.callee);
            std::vector<Expr> args;
            const bool argsChanged = mapAll(c.args, t, args);
            // `changed` covers only the callee here. When the arguments did not change, the old
            // vector is copied, because `args` holds no usable result.
            rebuilt = changed || argsChanged
                          ? Expr::invoke(std::move(callee), argsChanged ? std::move(args) : c.args)
                          : e;
            break;
        }
        case Expr::Kind::spill: {
            Expr x = one(e.as<Expr::Spill>().operand);
            rebuilt = changed ? Expr::spill(std::move(x)) : e;
            break;
        }
        case Expr::Kind::implicit: {
            Expr x = one(e.as<Expr::Implicit>().operand);
            // Unlike the other wrappers, the old node is passed along with the new operand, so the
            // rebuilt one can depend on both.
            rebuilt = changed ? intersectionLike(e, std::move(x)) : e;
            break;
        }
        case Expr::Kind::paren: {
            Expr x = one(e.as<Expr::Paren>().operand);
            rebuilt = changed ? Expr::paren(std::move(x)) : e;
            break;
        }
        // Leaves and `missing` have nothing to rebuild, but still go through `t` below.
        default:
            rebuilt = e;
            break;
    }
    // The result of `t` is not mapped again, so a replacement subtree is not descended into.
    return t(rebuilt);
}

bool mapAll(const std::vector<Expr>& xs, const std::function<Expr(const Expr&)>& t, std::vector<Expr>& out) {
    return Detail::mapChangedItems(xs, [&t](const Expr& x) { return mapImpl(x, t); }, out);
}

}  // namespace

std::vector<Expr> Expr::children() const {
    std::vector<Expr> out;
    // Copies handles only; the nodes stay shared with this tree.
    Detail::forEachChild(*this, [&](const Expr& c) { out.push_back(c); });
    return out;
}

void Expr::walk(const std::function<void(const Expr&)>& visit) const {
    walkImpl(*this, visit);
}

Expr Expr::map(const std::function<Expr(const Expr&)>& transform) const {
    return mapImpl(*this, transform);
}

std::set<std::string> Expr::functionNames() const {
    std::set<std::string> names;
    walk([&](const Expr& e) {
        // Names are taken as stored, and the set drops repeats. An `invoke` node adds nothing
        // itself, only the calls found beneath it.
        if (const auto* c = e.getIf<Call>()) names.insert(c->name);
    });
    return names;
}

}  // namespace DiduzCore
