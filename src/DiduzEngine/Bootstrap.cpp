/*
 * Fills the process-wide function registry with the worksheet libraries and counts what users can
 * call. Both counting functions run bootstrap() themselves, so their results do not depend on an
 * earlier call elsewhere. Both also add the special forms, which the registry does not hold.
 */
#include "DiduzEngine/Bootstrap.hpp"

#include <map>
#include <mutex>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsText/TextFunctions.hpp"

namespace DiduzEngine {

void bootstrap() {
    static std::once_flag once;
    std::call_once(once, [] {
        DiduzCore::FunctionRegistry& registry = *DiduzCore::FunctionRegistry::standard();
        FunctionsNumeric::NumericFunctions::registerInto(registry);
        FunctionsText::TextFunctions::registerInto(registry, DiduzFormat::FormatLocale::enUS());
        FunctionsLookup::LookupFunctions::registerInto(registry);
        FunctionsLookup::FinancialFunctions::registerInto(registry);
    });
}

std::int64_t functionCount() {
    bootstrap();
    return DiduzCore::FunctionRegistry::standard()->count() + static_cast<std::int64_t>(specialForms.size());
}

std::vector<CategoryCount> functionCountsByCategory() {
    bootstrap();
    std::map<std::string, std::int64_t> counts;  // ordered by byte order of the names
    for (const DiduzCore::FunctionSpec& spec : DiduzCore::FunctionRegistry::standard()->all()) {
        counts[std::string(DiduzCore::toString(spec.category))] += 1;
    }
    // The added 7 and 1 must together equal specialForms.size(), or the categories no longer sum
    // to functionCount(). Indexing creates a missing entry at 0, so these two categories appear
    // even if no registered function has them.
    counts[std::string(DiduzCore::toString(DiduzCore::FunctionCategory::logical))] += 7;
    counts[std::string(DiduzCore::toString(DiduzCore::FunctionCategory::lookup))] += 1;
    std::vector<CategoryCount> out;
    out.reserve(counts.size());
    for (auto& [name, count] : counts) out.push_back(CategoryCount{name, count});
    return out;
}

}  // namespace DiduzEngine
