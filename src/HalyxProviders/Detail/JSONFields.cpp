/*
 * Small conversions turn loosely typed listing values into sets, a basic model entry and dates,
 * yielding an empty result where a value does not fit.
 */
#include "HalyxProviders/Detail/JSONFields.hpp"

#include <chrono>
#include <cmath>

namespace HalyxProviders::Detail {

std::set<std::string> stringSet(const JSONValue* v) {
    std::set<std::string> out;
    if (v && v->arrayValue())
        for (const auto& e : *v->arrayValue())
            if (e.stringValue()) out.insert(*e.stringValue());
    return out;
}

HalyxCore::ModelInfo listedModel(HalyxCore::ProviderKind kind, const std::string& id, HalyxCore::Date fetchedAt) {
    HalyxCore::ModelInfo m;
    m.ref = HalyxCore::ModelRef(kind, id);
    m.displayName = id;
    m.capabilities = {HalyxCore::Capability::text};
    m.source = HalyxCore::MetadataSource{HalyxCore::MetadataSource::ProviderAPI{fetchedAt}};
    return m;
}

std::optional<HalyxCore::Date> dateFromSeconds(std::optional<double> seconds) {
    // The test is a negated less-than because comparisons with NaN are false; this way NaN is
    // rejected together with infinities and large values.
    if (!seconds || !(std::fabs(*seconds) < 1e11)) return std::nullopt;
    // The cast drops any fraction finer than the clock's tick.
    return HalyxCore::Date(std::chrono::duration_cast<HalyxCore::Date::duration>(std::chrono::duration<double>(*seconds)));
}

}  // namespace HalyxProviders::Detail
