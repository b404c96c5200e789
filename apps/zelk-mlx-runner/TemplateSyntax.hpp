#pragma once

// The syntax tree of a chat template and its parser. Private to the template renderer.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TemplateValue.hpp"

namespace MLXRunner::TemplateSyntax {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind { literal, name, attribute, index, slice, call, filter, test, unary, binary, conditional, list, dict };
    Kind kind = Kind::literal;
    TemplateValue value;        // literal
    std::string text;           // name, attribute, filter or test name, operator
    std::vector<ExprPtr> args;  // operands; for a slice [object, start, stop, step] with absent parts null
    std::vector<std::pair<std::string, ExprPtr>> kwargs;  // call keywords
    bool negated = false;       // `is not`
};

struct Node;
using Body = std::vector<std::unique_ptr<Node>>;

struct Node {
    enum class Kind { text, output, ifs, fors, set, block };
    Kind kind = Kind::text;
    std::string text;
    ExprPtr expr;                                 // output, set value, for iterable
    std::vector<std::pair<ExprPtr, Body>> branches;  // if / elif / else (null condition)
    std::vector<std::string> targets;             // for and set names
    std::string attribute;                        // set ns.attribute
    ExprPtr filter;                               // for … if filter
    Body body, elseBody;
};

// Throws TemplateError (declared in ChatTemplate.hpp) naming the first fault.
Body parseTemplate(std::string_view source);

}  // namespace MLXRunner::TemplateSyntax
