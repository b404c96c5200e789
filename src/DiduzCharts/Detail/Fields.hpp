#pragma once

// Memberwise equality and hashing of the chart records. Each record lists its members once, in
// declaration order, as a tuple of references (`fields()`); equality and hashing walk that tuple,
// so the two always cover the same members and agree with each other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "DiduzCharts/Model/RealCompare.hpp"
#include "DiduzCore/Model/RecordHash.hpp"

namespace DiduzCharts::Detail {

template <class T>
bool sameValue(const T& a, const T& b);

inline bool sameValueOf(double a, double b) { return realEqual(a, b); }
template <class T>
bool sameValueOf(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameValue(*a, *b);
}
template <class T>
bool sameValueOf(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i])) return false;
    return true;
}
template <class T>
bool sameValueOf(const T& a, const T& b) {
    return a == b;
}

template <class T>
bool sameValue(const T& a, const T& b) {
    return sameValueOf(a, b);
}

template <class... T>
bool sameFields(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (sameValue(std::get<I>(a), std::get<I>(b)) && ...);
    }(std::index_sequence_for<T...>{});
}

template <class T>
void hashValue(DiduzCore::RecordHasher& h, const T& v) {
    if constexpr (std::is_enum_v<T>)
        h.add(static_cast<std::uint64_t>(v));
    else
        h.add(v);
}

template <class T>
void hashValue(DiduzCore::RecordHasher& h, const std::optional<T>& v) {
    h.add(v.has_value());
    if (v) hashValue(h, *v);
}

template <class... T>
std::size_t hashFields(const std::tuple<const T&...>& t) {
    DiduzCore::RecordHasher h;
    std::apply([&](const auto&... v) { (hashValue(h, v), ...); }, t);
    return h.value();
}

}  // namespace DiduzCharts::Detail
