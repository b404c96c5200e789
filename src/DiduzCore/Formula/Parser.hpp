#pragma once

// The formula parser: formula text (UTF-8) to an expression tree, in a given formula syntax.

#include <cstdint>
#include <string>
#include <string_view>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore {

class FormulaParser {
  public:
    // The number quoted in the call-nesting message: 65 nested call levels parse, the 66th fails.
    static constexpr std::int64_t maxFunctionNesting = 64;
    // Nesting depth of expressions and prefix operators.
    static constexpr std::int64_t maxDepth = 256;
    // Height of the finished tree. Left-associative chains (1+1+...+1, 50%%...%) do not raise the
    // nesting depth, so the tree height is bounded separately; every recursive consumer of a tree
    // (printer, rewriting, evaluation) then stays within an ordinary thread stack.
    static constexpr std::uint32_t maxTreeHeight = 10000;

    // Parses `text` (leading blanks and one "=" are skipped). Throws ParseError on failure. Formulas
    // nested deeply enough to need a large stack are parsed on the deep-stack thread.
    static Expr parse(std::string_view text, const FormulaSyntax& syntax = FormulaSyntax::canonical);

    // The stored form of a function name: upper case without the "_XLFN.", "_XLWS.", "_XLL." prefixes.
    static std::string canonicalFunctionName(std::string_view name);

    // The cheap pre-scan that sends a parse to the deep-stack thread.
    static bool needsLargeStack(std::string_view text);
};

}  // namespace DiduzCore
