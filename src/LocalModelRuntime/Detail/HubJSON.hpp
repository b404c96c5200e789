#pragma once

// Reading the hub's JSON answers: a member that must be a text (any other kind counts as absent), the
// texts of an array (other elements skipped), and the plain comparisons the hub's facts are judged by.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MLXRunnerProtocol/LocalJSON.hpp"

namespace LocalModelRuntime::Detail {

inline std::optional<std::string> text(const MLXRunnerProtocol::LocalJSON* v) {
    if (!v) return std::nullopt;
    const auto s = v->stringValue();
    return s ? std::optional(std::string(*s)) : std::nullopt;
}

inline std::vector<std::string> texts(const MLXRunnerProtocol::LocalJSON* v) {
    std::vector<std::string> out;
    if (const auto* a = v ? v->arrayValue() : nullptr)
        for (const auto& e : *a)
            if (const auto s = e.stringValue()) out.emplace_back(*s);
    return out;
}

// ASCII lower case (file names and tags; other bytes are kept).
inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace LocalModelRuntime::Detail
