#pragma once

// The parameters that a LAMBDA declares before its body: a plain name (LAMBDA(x, …)), or an optional
// parameter in brackets (LAMBDA(x, [y], …)), which the parser reads as a structured reference of one
// column and no table. Every parameter may be left out of a call; ISOMITTED tells.

#include <string>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore {

// The parameter name that an argument of LAMBDA before its body declares; null for any other argument
// (a qualified name, a reference, a value).
const std::string* lambdaParameter(const Expr& argument);
// Whether the argument is an optional parameter in brackets.
bool isOptionalParameter(const Expr& argument);
// The optional parameter `name`: [name].
Expr optionalParameter(std::string name);

}  // namespace DiduzCore
