/*
 * Checks the shared registry before and after bootstrap, the totals, and the split by category.
 * The registry lives as long as the process and nothing here undoes a registration, so the first
 * test holds only while no earlier code in the process has called bootstrap(). The later tests
 * bootstrap for themselves and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzEngine/Bootstrap.hpp"

namespace DiduzEngine {
namespace {

using DiduzCore::FunctionRegistry;

// Run alone (or first): the special forms need no bootstrap, and a registry
// that nobody has bootstrapped holds only the core built-ins.
TEST(BootstrapTest, SpecialFormsWithoutBootstrapping) {
    const std::vector<std::string_view> expected = {"IF",     "IFS",    "IFERROR", "IFNA",
                                                    "SWITCH", "CHOOSE", "LET",     "LAMBDA"};
    // The four-iterator form of std::equal also compares the lengths, so an added or dropped form
    // fails as well as a reordered one.
    EXPECT_TRUE(std::equal(specialForms.begin(), specialForms.end(), expected.begin(), expected.end()));
    EXPECT_EQ(FunctionRegistry::standard()->count(), 24);
    EXPECT_FALSE(FunctionRegistry::standard()->lookup("PMT"));
}

TEST(BootstrapTest, ConcurrentCallersSeeTheFullRegistry) {
    // Each thread writes only its own element and the vector is never resized, so the writes need
    // no lock; the joins below come before the first read.
    std::vector<std::int64_t> seen(8, -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            bootstrap();
            seen[i] = FunctionRegistry::standard()->count();
        });
    }
    for (auto& t : threads) t.join();
    for (std::int64_t n : seen) EXPECT_EQ(n, seen.front());
    EXPECT_GT(seen.front(), 24);
}

TEST(BootstrapTest, IdempotentAndComplete) {
    bootstrap();
    const std::int64_t once = FunctionRegistry::standard()->count();
    bootstrap();
    EXPECT_EQ(FunctionRegistry::standard()->count(), once);
    // The 8 are the special forms, which functionCount() adds on top of the registered functions.
    EXPECT_EQ(functionCount(), once + 8);
    // One function of each library, and the core built-ins kept.
    for (const char* name : {"SUM", "INDEX", "ROUND", "LEN", "XLOOKUP", "PMT", "YIELD"}) {
        EXPECT_TRUE(FunctionRegistry::standard()->lookup(name)) << name;
    }
    EXPECT_EQ(FunctionRegistry::standard()->lookup("PMT")->category, DiduzCore::FunctionCategory::financial);
}

TEST(BootstrapTest, CountsByCategory) {
    const auto counts = functionCountsByCategory();
    ASSERT_FALSE(counts.empty());
    std::int64_t total = 0;
    for (const auto& c : counts) total += c.count;
    EXPECT_EQ(total, functionCount());
    // Strictly less, so this proves the order and also that no category is listed twice.
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i - 1].category, counts[i].category);

    auto countOf = [&](std::string_view name) -> std::int64_t {
        for (const auto& c : counts) {
            if (c.category == name) return c.count;
        }
        // No real count is negative, so an absent category cannot pass for one with a count.
        return -1;
    };
    std::int64_t logical = 0;
    std::int64_t lookup = 0;
    std::int64_t financial = 0;
    for (const auto& spec : FunctionRegistry::standard()->all()) {
        if (spec.category == DiduzCore::FunctionCategory::logical) ++logical;
        if (spec.category == DiduzCore::FunctionCategory::lookup) ++lookup;
        if (spec.category == DiduzCore::FunctionCategory::financial) ++financial;
    }
    EXPECT_EQ(countOf("Logical"), logical + 7);
    EXPECT_EQ(countOf("Lookup & Reference"), lookup + 1);
    EXPECT_EQ(countOf("Financial"), 49);
    EXPECT_EQ(financial, 49);
}

}  // namespace
}  // namespace DiduzEngine
