#pragma once

// Optional and required members of the JSON documents this module reads and writes: an absent
// optional is left out when writing, and a null member reads as absent.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace LocalModelRuntime::Detail {

template <class T>
void putOptional(nlohmann::json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

template <class T>
std::optional<T> optionalMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

// A key the document must have; missing or null throws as a wrong type would.
template <class T>
T requiredMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw nlohmann::json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    return it->get<T>();
}

template <class T>
T defaultedMember(const nlohmann::json& j, const char* key, T fallback) {
    return optionalMember<T>(j, key).value_or(std::move(fallback));
}

}  // namespace LocalModelRuntime::Detail
