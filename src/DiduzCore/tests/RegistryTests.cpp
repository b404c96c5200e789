#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

using namespace DiduzCore;

namespace {

// The implementations under test never touch their context, so a stand-in object serves as one.
struct ContextStandIn {
    alignas(std::max_align_t) unsigned char bytes[16] = {};
};

// The reference is a cast over sixteen raw bytes, so an implementation called with it must not
// read or write through it. The static keeps the address valid for the whole run.
EvalContext& fakeContext() {
    static ContextStandIn standIn;
    return *reinterpret_cast<EvalContext*>(&standIn);
}

// Captures x by value, so each registration carries its own number and a test can tell from the
// result which one it called.
FunctionImpl constant(double x) {
    return [x](EvalContext&, std::span<const Operand>) -> std::expected<Operand, CellError> {
        return Operand::value(Value::num(x));
    };
}

// EXPECT_NE does not stop the test, so the pointer is tested again before use. A value that is not
// a number gives -1 without a failure of its own, so no caller should expect -1.
double number(const Operand& op) {
    const Value* v = op.valueIf();
    EXPECT_NE(v, nullptr);
    return v && v->isNumber() ? v->asNumber() : -1;
}

}  // namespace

TEST(FunctionRegistry, NamesAreUpperCasedAndSignaturesDefaulted) {
    FunctionRegistry reg;
    reg.raw("sum", Arity(1, variadic), FunctionCategory::math, {ParamKind::any}, "", "", false, constant(1));
    // Registration folds the case but lookup does not: the caller must pass the name already
    // upper-cased.
    EXPECT_EQ(reg.lookup("sum"), nullptr);
    auto spec = reg.lookup("SUM");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->name, "SUM");
    // The signature was passed empty, so it is built from the upper-cased name.
    EXPECT_EQ(spec->signature, "SUM()");
    EXPECT_EQ(spec->minArgs, 1);
    // An open-ended arity is stored as a maximum of 255, not as a special marker.
    EXPECT_EQ(spec->maxArgs, 255);
    EXPECT_EQ(spec->category, FunctionCategory::math);
    EXPECT_EQ(spec->params, std::vector<ParamKind>{ParamKind::any});
    EXPECT_FALSE(spec->isVolatile);

    // Full Unicode upper-casing: ß becomes SS.
    reg.scalar(
        "gr\xC3\xB6\xC3\x9F"
        "e",
        1, FunctionCategory::text, "", "Size.", true,
        [](EvalContext&, std::span<const Value>) -> std::expected<Value, CellError> { return Value(); });
    // The bytes C3 96 are the UTF-8 form of Ö. They need no split literal here, since S is no hex
    // digit, while the e after \x9F above would be read as part of the escape.
    auto unicode = reg.lookup("GR\xC3\x96SSE");
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(unicode->signature, "GR\xC3\x96SSE()");
    EXPECT_EQ(unicode->summary, "Size.");
    EXPECT_TRUE(unicode->isVolatile);
    // No parameter kinds were passed: scalar() sets a single scalar entry itself.
    EXPECT_EQ(unicode->params, std::vector<ParamKind>{ParamKind::scalar});
    EXPECT_EQ(reg.count(), 2);
}

TEST(FunctionRegistry, LaterRegistrationWinsAndEarlierCopiesStayValid) {
    FunctionRegistry reg;
    reg.raw("F", 0, FunctionCategory::math, {}, "F(first)", "", false, constant(1));
    auto first = reg.lookup("F");
    // The lower-case name folds to the same key, so this replaces the first entry and the count
    // stays at 1.
    reg.raw("f", Arity(0, 2), FunctionCategory::logical, {}, "F(second)", "", false, constant(2));
    EXPECT_EQ(reg.count(), 1);
    auto second = reg.lookup("F");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->signature, "F(second)");
    EXPECT_EQ(second->category, FunctionCategory::logical);
    // An empty argument list is enough, because the function made by constant() ignores its
    // arguments.
    EXPECT_EQ(number(*second->impl(fakeContext(), {})), 2);
    // A spec handed out earlier is an immutable copy.
    EXPECT_EQ(first->signature, "F(first)");
    EXPECT_EQ(number(*first->impl(fakeContext(), {})), 1);
}

TEST(FunctionRegistry, RegisterSpecKeepsTheNameAsItStands) {
    FunctionRegistry reg;
    FunctionSpec spec("abs", 1, 1, {}, false, FunctionCategory::math, "", "", constant(0));
    EXPECT_EQ(spec.name, "ABS");
    EXPECT_EQ(spec.signature, "ABS()");
    // The constructor has already folded the name, so changing the field afterwards is the way to
    // get a mixed-case key. registerSpec does not fold it again, and only the exact spelling finds
    // it.
    spec.name = "Mixed";
    reg.registerSpec(spec);
    EXPECT_NE(reg.lookup("Mixed"), nullptr);
    EXPECT_EQ(reg.lookup("MIXED"), nullptr);
}

TEST(FunctionRegistry, AllIsSortedByName) {
    FunctionRegistry reg;
    // Registered out of order on purpose, with ROW a prefix of ROWS, so the shorter name must sort
    // first.
    for (const char* name : {"ROW", "ABS", "ROWS"}) {
        reg.raw(name, 1, FunctionCategory::lookup, {ParamKind::any}, "", "", false, constant(0));
    }
    std::vector<std::string> names;
    for (const auto& spec : reg.all()) names.push_back(spec.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ABS", "ROW", "ROWS"}));
    EXPECT_TRUE(FunctionRegistry().all().empty());
}

TEST(FunctionRegistry, ScalarWrapperPassesValuesAndBlankForOmittedArguments) {
    FunctionRegistry reg;
    // The lambda writes here by reference, so the vector has to outlive every call of the
    // implementation.
    std::vector<Value> seen;
    reg.scalar("F", Arity(1, 3), FunctionCategory::math, "F(a, [b], [c])", "", false,
               [&seen](EvalContext&, std::span<const Value> args) -> std::expected<Value, CellError> {
                   seen.assign(args.begin(), args.end());
                   if (args.size() == 1 && args[0].isText()) return std::unexpected(CellError::value);
                   return Value::num(static_cast<double>(args.size()));
               });
    auto spec = reg.lookup("F");
    ASSERT_NE(spec, nullptr);
    // F(1,,3)
    const std::vector<Operand> args{Operand::value(Value::num(1)), Operand::missing(),
                                    Operand::value(Value::num(3))};
    // The wrapper turns the omitted operand into a blank value and does not drop it, so the third
    // argument keeps its position and the implementation counts 3.
    auto result = spec->impl(fakeContext(), args);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(number(*result), 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Value::num(1));
    EXPECT_TRUE(seen[1].isBlank());
    EXPECT_EQ(seen[2], Value::num(3));

    // A cell error of the implementation passes through unchanged.
    const std::vector<Operand> text{Operand::value(Value::text("x"))};
    auto failed = spec->impl(fakeContext(), text);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), CellError::value);
}

TEST(FunctionSpec, ParameterKindsAndArgumentCounts) {
    // The implementation may be null here because these specs are only queried and never called.
    FunctionSpec none("F", 0, 2, {}, false, FunctionCategory::math, "", "", nullptr);
    EXPECT_EQ(none.paramKind(0), ParamKind::scalar);
    // With no kinds listed the answer is scalar for every index asked, even 7, which lies past the
    // maximum of two arguments.
    EXPECT_EQ(none.paramKind(7), ParamKind::scalar);

    FunctionSpec index("INDEX", 2, 4, {ParamKind::any, ParamKind::scalar, ParamKind::scalarOrError}, false,
                       FunctionCategory::lookup, "", "", nullptr);
    EXPECT_EQ(index.paramKind(0), ParamKind::any);
    EXPECT_EQ(index.paramKind(1), ParamKind::scalar);
    EXPECT_EQ(index.paramKind(2), ParamKind::scalarOrError);
    EXPECT_EQ(index.paramKind(3), ParamKind::scalarOrError);  // the last entry repeats

    struct Case {
        std::size_t count;
        bool accepted;
    };
    // Both bounds are inclusive: with 2 to 4 arguments allowed, 2 and 4 pass while 1 and 5 do not.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{4, true}, Case{5, false}}) {
        EXPECT_EQ(index.acceptsArgCount(c.count), c.accepted) << c.count;
    }
    FunctionSpec list("SUM", 1, variadic, {ParamKind::any}, false, FunctionCategory::math, "", "", nullptr);
    EXPECT_TRUE(list.acceptsArgCount(255));
    EXPECT_FALSE(list.acceptsArgCount(256));
    EXPECT_TRUE(none.acceptsArgCount(0));
}

TEST(FunctionCategory, RawValuesOrderAndLookup) {
    // The order must match allFunctionCategories, since the loop pairs the two by index. A new
    // category needs its name at the same position here.
    const std::vector<std::string> expected{
        "Math",        "Trigonometry",       "Statistical",   "Financial", "Logical",     "Text",
        "Date & Time", "Lookup & Reference", "Dynamic Array", "Database",  "Engineering", "Information"};
    ASSERT_EQ(allFunctionCategories.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(toString(allFunctionCategories[i]), expected[i]);
        EXPECT_EQ(functionCategoryFromString(expected[i]), allFunctionCategories[i]);
    }
    EXPECT_EQ(functionCategoryFromString("Lookup & Reference"), FunctionCategory::lookup);
    // The match is exact: another case, a leading space or an empty string gives no category.
    EXPECT_EQ(functionCategoryFromString("math"), std::nullopt);
    EXPECT_EQ(functionCategoryFromString(" Math"), std::nullopt);
    EXPECT_EQ(functionCategoryFromString(""), std::nullopt);
}

TEST(FunctionCategory, JSONFormIsTheDisplayName) {
    nlohmann::json j = FunctionCategory::dateTime;
    EXPECT_EQ(j, "Date & Time");
    EXPECT_EQ(j.get<FunctionCategory>(), FunctionCategory::dateTime);
    // ordered_json is a separate type from json, so the conversion has to work for both.
    nlohmann::ordered_json o = FunctionCategory::array;
    EXPECT_EQ(o.dump(), "\"Dynamic Array\"");
    EXPECT_EQ(o.get<FunctionCategory>(), FunctionCategory::array);
    // An unknown name, a number and a null all end in the same DecodingError, so callers need to
    // handle one exception type.
    EXPECT_THROW(nlohmann::json("math").get<FunctionCategory>(), DecodingError);
    EXPECT_THROW(nlohmann::json(3).get<FunctionCategory>(), DecodingError);
    EXPECT_THROW(nlohmann::json(nullptr).get<FunctionCategory>(), DecodingError);
}

TEST(Operand, AccessorsEqualityAndHash) {
    const Operand missing = Operand::missing();
    const Operand five = Operand::value(Value::num(5));
    const Operand a1 = Operand::ref(AreaRef(0, RangeRef(0, 0, 0, 0)));
    // Differs from a1 in the sheet index alone, so the checks below show that the sheet takes part
    // in equality and in the hash.
    const Operand a1Sheet2 = Operand::ref(AreaRef(1, RangeRef(0, 0, 0, 0)));

    EXPECT_TRUE(missing.isMissing());
    EXPECT_FALSE(five.isMissing());
    EXPECT_TRUE(Operand().isMissing());
    // An omitted argument reads as blank and a value as itself, but a reference has no immediate
    // value.
    ASSERT_TRUE(missing.immediate().has_value());
    EXPECT_TRUE(missing.immediate()->isBlank());
    EXPECT_EQ(five.immediate(), Value::num(5));
    EXPECT_FALSE(a1.immediate().has_value());
    EXPECT_EQ(five.area(), std::nullopt);
    EXPECT_EQ(missing.area(), std::nullopt);
    EXPECT_EQ(a1.area(), AreaRef(0, RangeRef(0, 0, 0, 0)));
    EXPECT_EQ(a1.kind(), Operand::Kind::ref);

    EXPECT_NE(a1, a1Sheet2);
    EXPECT_EQ(a1, Operand::ref(AreaRef(0, RangeRef(0, 0, 0, 0))));
    EXPECT_EQ(missing, Operand::missing());
    EXPECT_EQ(five, Operand::value(Value::num(5)));
    EXPECT_NE(five, Operand::value(Value::num(6)));
    // A blank value is not the missing marker.
    EXPECT_NE(Operand::value(Value::blank()), missing);
    EXPECT_EQ(five.hash(), Operand::value(Value::num(5)).hash());
    EXPECT_EQ(a1.hash(), Operand::ref(AreaRef(0, RangeRef(0, 0, 0, 0))).hash());
    EXPECT_NE(a1.hash(), a1Sheet2.hash());
}

TEST(FunctionRegistry, ConcurrentRegistrationAndLookup) {
    FunctionRegistry reg;
    // Thread 0 registers F0_0 in its first pass, before its first lookup, so it alone finds the
    // name 500 times and the final check cannot depend on timing.
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the registry
        // and the counter are shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                reg.raw("F" + std::to_string(t) + "_" + std::to_string(i), 0, FunctionCategory::math, {}, "",
                        "", false, constant(i));
                if (reg.lookup("F0_0")) found.fetch_add(1);
                // Takes a full listing five times per thread while the others may still be
                // registering.
                if (i % 100 == 0) (void)reg.all();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Four threads with 500 distinct names each make 2000; a lost registration would lower the
    // count.
    EXPECT_EQ(reg.count(), 2000);
    EXPECT_GT(found.load(), 0);
}
