#pragma once

// Implied intersections: implicit-intersection nodes that the formula's author did not write but that the
// formula's origin implies (a file whose producer intersects a range standing where one value is taken,
// without any mark). Such a node means what every implicit intersection means and compares equal to an
// explicit one; it only prints without its "@" in display text, as the producer showed the formula. The mark
// lives in the node itself, so rewrites of a tree (Expr::map, reference shifts) keep it.

#include <string>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore {

/// An implicit intersection of `operand` carrying the implied mark.
Expr impliedIntersection(Expr operand);
/// Whether `e` is an implicit intersection carrying the implied mark.
bool isImpliedIntersection(const Expr& e) noexcept;
/// An implicit intersection of `operand` with the mark of `like` (an implicit-intersection node).
Expr intersectionLike(const Expr& like, Expr operand);
/// Whether the tree holds an implied intersection.
bool hasImpliedIntersection(const Expr& e);
/// The text shown to the user: Expr::formulaText without the "@" of implied intersections. Not for text
/// that is parsed again, which would lose them.
std::string displayText(const Expr& e, const FormulaSyntax& syntax = FormulaSyntax::canonical);

}  // namespace DiduzCore
