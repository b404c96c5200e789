// Plain formulas of files whose producers intersect implicitly: where they read with an intersection, how
// they are shown, and when they can be stored plain again.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"

namespace DiduzCore {
namespace {

// The parameter kinds that decide the places: ROUND and CEILING take values, SUM, SUMPRODUCT and FREQUENCY
// anything, INDEX an area and then values.
std::shared_ptr<FunctionRegistry> kinds() {
    auto r = std::make_shared<FunctionRegistry>();
    const auto stub = [](EvalContext&, std::span<const Operand>) -> std::expected<Operand, CellError> {
        return Operand::value(Value::num(0));
    };
    const auto add = [&](const char* name, Arity arity, std::vector<ParamKind> params) {
        r->raw(name, arity, FunctionCategory::math, std::move(params), "", "", false, stub);
    };
    add("ROUND", Arity(2), {ParamKind::scalar});
    add("CEILING", Arity(2), {ParamKind::scalar});
    add("SUM", Arity(1, variadic), {ParamKind::any});
    add("SUMPRODUCT", Arity(1, variadic), {ParamKind::any});
    add("INDEX", Arity(2, 3), {ParamKind::any, ParamKind::scalar});
    add("FREQUENCY", Arity(2), {ParamKind::any});
    return r;
}

Expr parse(const char* text) { return FormulaParser::parse(text, FormulaSyntax::canonical); }

TEST(ImpliedIntersection, RangesWhereOneValueIsTakenReadIntersectedAndShowAsWritten) {
    const auto registry = kinds();
    ImpliedIntersection intersections(*registry);
    struct Case {
        const char* file;
        const char* read;  // with every "@" printed
        // Stored plain again as the file's own text; otherwise in array form, which keeps the reading here
        // where other programs would intersect inside a call that takes anything.
        bool plainAgain = true;
        const char* plainText = nullptr;  // the text stored plain, when not the file's own
    };
    const Case cases[] = {
        {"$47:$47", "@$47:$47"},
        {"CEILING(A3,$47:$47)", "CEILING(A3,@$47:$47)"},
        {"ROUND(J2:J7,2)", "ROUND(@J2:J7,2)"},
        {"A1:A3*2+B1", "@A1:A3*2+B1"},
        {"-(A1:A3)%", "-(@A1:A3)%"},
        {"IF(A1:A3>0,B1:B3,0)", "IF(@A1:A3>0,@B1:B3,0)"},
        {"INDEX(A1:C3,B1:B2,1)", "@INDEX(A1:C3,@B1:B2,1)"},
        {"Sales[Amount]*2", "@Sales[Amount]*2"},
        {"A1:INDEX(B1:B9,2)", "@A1:INDEX(B1:B9,2)"},
        // Operands and scalar parameters take one value wherever their call stands.
        {"SUM(A1:A5*B1:B5)", "SUM(@A1:A5*@B1:B5)"},
        {"SUM(ROUND(A1:A3,0))", "SUM(ROUND(@A1:A3,0))"},
        // What IF, IFS, SWITCH and CHOOSE choose among stands in their call's place; what they look at to
        // choose, and what IFERROR looks at, takes one value.
        {"SUM(IF(A1:A3>0,B1:B3))", "SUM(IF(@A1:A3>0,B1:B3))"},
        {"SUM(IF(TRUE,A1:A3,0))", "SUM(IF(TRUE,A1:A3,0))"},
        {"SUM(CHOOSE(2,A1:A2,A1:A3,A1:A4))", "SUM(CHOOSE(2,A1:A2,A1:A3,A1:A4))"},
        {"SUM(CHOOSE(A1:A3,B1:B2,C1:C2))", "SUM(CHOOSE(@A1:A3,B1:B2,C1:C2))"},
        {"SUM(IFS(A1:A3>0,B1:B3,TRUE,C1:C3))", "SUM(IFS(@A1:A3>0,B1:B3,TRUE,C1:C3))"},
        {"SUM(SWITCH(A1:A3,B1:B3,C1:C3,D1:D3))", "SUM(SWITCH(@A1:A3,@B1:B3,C1:C3,D1:D3))"},
        {"SUM(IFERROR(A1:A3,0))", "SUM(IFERROR(@A1:A3,0))"},
        {"CHOOSE(2,A1:A2,A1:A3)*2", "CHOOSE(2,@A1:A2,@A1:A3)*2"},
        {"SUM(INDEX(IF(TRUE,A1:C3),0,2))", "SUM(INDEX(IF(TRUE,A1:C3),0,2))"},
        // One value of a formula's value that may be several: an array's first, a reference's cell in the
        // formula's row or column.
        {"FREQUENCY(A1:A5,B1:B3)", "@FREQUENCY(A1:A5,B1:B3)"},
        {"(FREQUENCY(A1:A5,B1:B3))", "@(FREQUENCY(A1:A5,B1:B3))"},
        {"ROW(L3:Q8)", "@ROW(L3:Q8)"},
        {"ROW(INDIRECT(\"D5:E7\"))+1", "@ROW(INDIRECT(\"D5:E7\"))+1"},  // the intersection of the sum
        {"ROUND(COLUMN(M4:P9),0)", "@ROUND(COLUMN(M4:P9),0)"},
        {"OFFSET(A1,0,7,1,3)", "@OFFSET(A1,0,7,1,3)"},
        {"IF(A1,{1,2},0)", "@IF(A1,{1,2},0)"},
        {"LET(x,A1:A3,x)", "@LET(x,A1:A3,x)"},
        {"SUM(ROW(A1:A3))", "SUM(ROW(A1:A3))"},
        {"ROUND(A1,0)+{1}", "ROUND(A1,0)+{1}"},
        // Places that take anything: array parameters, what is inside them, LET, unknown functions.
        {"SUM(A1:A3)", "SUM(A1:A3)"},
        {"SUM(FREQUENCY(A1:A5,B1:B3))", "SUM(FREQUENCY(A1:A5,B1:B3))"},
        {"SUMPRODUCT((A1:A3>0)*B1:B3)", "SUMPRODUCT((A1:A3>0)*B1:B3)"},
        {"LET(x,A1:A3+1,x)*0", "@LET(x,@A1:A3+1,x)*0"},
        {"NOSUCH(A1:A3)", "NOSUCH(A1:A3)"},
        // Nothing to intersect, or intersected already.
        {"Sales[[#This Row],[Amount]]*2", "Sales[[#This Row],[Amount]]*2"},
        {"A1+Rate", "A1+Rate"},
        {"@A1:A3", "@A1:A3", true, "A1:A3"},  // written by its author: shown, and implied by a plain formula
    };
    for (const auto& c : cases) {
        const Expr parsed = parse(c.file);
        const Expr read = intersections.add(parsed);
        EXPECT_EQ(read.formulaText(), c.read) << c.file;
        EXPECT_EQ(displayText(read), c.file) << c.file;
        if (std::string(c.file) == c.read) {
            EXPECT_TRUE(read.sameNode(parsed)) << c.file;
        }
        const auto plain = intersections.plainForm(read);
        EXPECT_EQ(plain.has_value(), c.plainAgain) << c.file;
        if (plain) {
            EXPECT_EQ(plain->formulaText(), c.plainText ? c.plainText : c.file) << c.file;
        }
    }
    EXPECT_TRUE(hasImpliedIntersection(intersections.add(parse("1+ROUND(J2:J7,2)"))));
    EXPECT_FALSE(hasImpliedIntersection(parse("1+ROUND(@J2:J7,2)")));
}

TEST(ImpliedIntersection, FormulasThatAPlainFormWouldChangeAreStoredInArrayForm) {
    const auto registry = kinds();
    ImpliedIntersection intersections(*registry);
    struct Case {
        const char* model;
        std::optional<const char*> plain;  // nothing: array form
    };
    const Case cases[] = {
        {"ROUND(J2:J7,2)", std::nullopt},  // typed here: it spills
        {"$47:$47", std::nullopt},
        {"SUM(A1:A3*B1:B3)", std::nullopt},  // a legacy array formula: other programs intersect the operands
        {"SUMPRODUCT((A1:A3>0)*B1:B3)", "SUMPRODUCT((A1:A3>0)*B1:B3)"},  // evaluated as arrays everywhere
        {"ROUND(@J2:J7,2)", "ROUND(J2:J7,2)"},  // the intersection a plain formula implies
        {"SUM(@A1:A3*2)", "SUM(A1:A3*2)"},      // an operand is intersected wherever its call stands
        {"SUM(@A1:A3)", "SUM(@A1:A3)"},         // kept where a plain formula does not imply it
        {"SUM(CHOOSE(2,A1:A2,A1:A3))", "SUM(CHOOSE(2,A1:A2,A1:A3))"},  // passed on whole there too
        {"CHOOSE(2,A1:A2,A1:A3)", std::nullopt},                       // typed here: it spills
        {"FREQUENCY(A1:A5,B1:B3)", std::nullopt},  // typed here: it spills
        {"@FREQUENCY(A1:A5,B1:B3)", "FREQUENCY(A1:A5,B1:B3)"},  // the first value, as a plain formula shows
        {"SUM(A1:A3)+INDEX(B1:C9,2,2)", "SUM(A1:A3)+INDEX(B1:C9,2,2)"},
        {"A1*2", "A1*2"},
    };
    for (const auto& c : cases) {
        const auto plain = intersections.plainForm(parse(c.model));
        EXPECT_EQ(plain.has_value(), c.plain.has_value()) << c.model;
        if (plain && c.plain) {
            EXPECT_EQ(plain->formulaText(), *c.plain) << c.model;
        }
    }
}

TEST(ImpliedIntersection, TheMarkSurvivesRewritesOfTheTree) {
    const auto registry = kinds();
    ImpliedIntersection intersections(*registry);
    const Expr read = intersections.add(parse("ROUND(J2:J7,2)"));
    // A rewrite of what lies under the mark (a reference moved) rebuilds the marked node with its mark.
    const Expr moved = read.map([](const Expr& e) { return e.is(Expr::Kind::range) ? parse("K2:K7") : e; });
    EXPECT_EQ(moved.formulaText(), "ROUND(@K2:K7,2)");
    EXPECT_EQ(displayText(moved), "ROUND(K2:K7,2)");
    EXPECT_EQ(moved, parse("ROUND(@K2:K7,2)"));  // the mark is no part of the formula's meaning
}

}  // namespace
}  // namespace DiduzCore
