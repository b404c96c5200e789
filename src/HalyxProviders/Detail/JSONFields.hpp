#pragma once

// The readers every adapter uses to take a provider's listing apart: a member's text, flag, number or
// set of texts (nothing when the member is missing or of another type), the plain entry a listed model
// starts from, and a creation time given in seconds.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"

namespace HalyxProviders::Detail {

using HalyxCore::JSONValue;

inline const std::string* str(const JSONValue* v) { return v ? v->stringValue() : nullptr; }
inline bool nonEmpty(const JSONValue* v) {
    const auto* s = str(v);
    return s && !s->empty();
}
inline bool isTrue(const JSONValue* v) { return v && v->boolValue() == true; }
inline std::optional<std::int64_t> intOf(const JSONValue* v) { return v ? v->intValue() : std::nullopt; }
inline std::optional<double> doubleOf(const JSONValue* v) { return v ? v->doubleValue() : std::nullopt; }

// v[outer][inner], or nothing when either is missing.
inline const JSONValue* member(const JSONValue& v, const char* outer, const char* inner) {
    const auto* x = v[outer];
    return x ? (*x)[inner] : nullptr;
}

// The texts of an array, other elements skipped; empty for anything but an array.
std::set<std::string> stringSet(const JSONValue* v);

// A text model named by its identifier, as the provider's listing of fetchedAt describes it.
HalyxCore::ModelInfo listedModel(HalyxCore::ProviderKind kind, const std::string& id, HalyxCore::Date fetchedAt);

// Seconds since 1970 as a date; nothing when absent or 1e11 or more in magnitude (milliseconds, or
// nonsense), which would overflow the clock.
std::optional<HalyxCore::Date> dateFromSeconds(std::optional<double> seconds);

}  // namespace HalyxProviders::Detail
