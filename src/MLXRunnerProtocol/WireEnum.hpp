#pragma once

// Wire strings of the protocol's enumerations. Each enumeration lists its case names once, in
// declaration order, in a WireEnum specialisation; toString and fromString read that table. Reading is
// exact: letter case matters and any other string names no case.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace MLXRunnerProtocol {

template <class E>
struct WireEnum;  // static constexpr std::array<std::string_view, N> names; static constexpr const char* typeName;

template <class E>
concept WireEnumeration = requires { WireEnum<E>::names; };

template <WireEnumeration E>
constexpr std::string_view toString(E e) {
    return WireEnum<E>::names[static_cast<std::size_t>(e)];
}

template <WireEnumeration E>
constexpr std::optional<E> fromString(std::string_view s) {
    const auto& names = WireEnum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == s) return static_cast<E>(i);
    return std::nullopt;
}

// Every case in declaration order.
template <WireEnumeration E>
constexpr auto allCases() {
    std::array<E, WireEnum<E>::names.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

}  // namespace MLXRunnerProtocol
