#pragma once

// The direct children of a formula node in order, for the tree's walks and its hash. Internal to the
// formula tree's implementation.

#include <cstddef>
#include <utility>
#include <vector>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore::Detail {

// Maps every item of a list; `out` gets the mapped list, and the answer is true, only when an item changed
// (an unchanged list is not copied; items are compared by node).
template <class Map>
bool mapChangedItems(const std::vector<Expr>& xs, Map&& map, std::vector<Expr>& out) {
    bool changed = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        Expr m = map(xs[i]);
        if (!changed && m.sameNode(xs[i])) continue;
        if (!changed) {
            out.reserve(xs.size());
            out.assign(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
        out.push_back(std::move(m));
    }
    return changed;
}

// Calls f(child) for every direct child of e, in order (array items row by row).
template <class F>
inline void forEachChild(const Expr& e, F&& f) {
    switch (e.kind()) {
        case Expr::Kind::array:
            for (const auto& row : e.as<Expr::Array>().rows)
                for (const auto& x : row) f(x);
            break;
        case Expr::Kind::unary:
            f(e.as<Expr::Unary>().operand);
            break;
        case Expr::Kind::percent:
            f(e.as<Expr::Percent>().operand);
            break;
        case Expr::Kind::binary:
            f(e.as<Expr::Binary>().lhs);
            f(e.as<Expr::Binary>().rhs);
            break;
        case Expr::Kind::call:
            for (const auto& x : e.as<Expr::Call>().args) f(x);
            break;
        case Expr::Kind::invoke:
            f(e.as<Expr::Invoke>().callee);
            for (const auto& x : e.as<Expr::Invoke>().args) f(x);
            break;
        case Expr::Kind::spill:
            f(e.as<Expr::Spill>().operand);
            break;
        case Expr::Kind::implicit:
            f(e.as<Expr::Implicit>().operand);
            break;
        case Expr::Kind::paren:
            f(e.as<Expr::Paren>().operand);
            break;
        default:
            break;
    }
}

}  // namespace DiduzCore::Detail
