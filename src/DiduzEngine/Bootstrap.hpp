#pragma once

// The engine bootstrap: puts the calculation engine and the worksheet-function libraries together. Every
// component about to evaluate formulas with the shared registry (FunctionRegistry::standard()) calls
// `bootstrap()` first; the libraries are registered into it once per process.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzEngine {

// The functions the evaluator handles itself. They are never registered, yet users see them as functions, so
// the counts below include them.
inline constexpr std::array<std::string_view, 8> specialForms = {"IF",     "IFS",    "IFERROR", "IFNA",
                                                                 "SWITCH", "CHOOSE", "LET",     "LAMBDA"};

// Registers, on the first call in the process, the numeric, text (en-US), lookup and financial libraries into
// the shared registry, in that order. Later calls, from any thread, return at once; a concurrent caller waits
// until the first call has finished, so no caller sees a half-filled registry. Never fails.
void bootstrap();

// Bootstraps, then gives the number of registered functions plus the eight special forms.
std::int64_t functionCount();

// One line of the function count by category.
struct CategoryCount {
    std::string category;  // the category's display name
    std::int64_t count = 0;
    friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};

// Bootstraps, then counts the registered functions by category display name, adds the special forms (7 to
// "Logical", 1 to "Lookup & Reference") and gives the entries sorted by name in byte order. Categories
// without any function are absent.
std::vector<CategoryCount> functionCountsByCategory();

}  // namespace DiduzEngine
