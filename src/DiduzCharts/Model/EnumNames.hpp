#pragma once

// The stored names of the chart enumerations without payload. Each enumeration declares its names
// once, in case order, through EnumNames<E>; toString, fromString and allCases read that table, so
// a name and its case can never drift apart.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace DiduzCharts {

// Specialised for every enumeration: `names` in declaration order, `typeName` for error messages.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = requires { EnumNames<E>::names; };

template <NamedEnum E>
constexpr std::string_view toString(E e) {
    return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// The case whose stored name is exactly `text` (case-sensitive); nothing for any other text.
template <NamedEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// Every case in declaration order.
template <NamedEnum E>
constexpr auto allCases() {
    constexpr std::size_t n = EnumNames<E>::names.size();
    std::array<E, n> out{};
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<E>(i);
    return out;
}

}  // namespace DiduzCharts
