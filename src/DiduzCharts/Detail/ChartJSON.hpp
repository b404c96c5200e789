#pragma once

// Reading and writing the members of the chart records. Built on DiduzCore's RecordJSON, with what
// charts add: reals that may be written as the strings "inf", "-inf" and "nan" (the JSON library
// would write a non-finite number as null, which then fails to read back), colours, identifiers
// and the named enumerations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Model/EnumNames.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzCharts::Detail {

using Json = nlohmann::ordered_json;
using DiduzCore::RecordJSON::child;
using DiduzCore::RecordJSON::member;
using DiduzCore::RecordJSON::optionalMember;
using Kind = DiduzCore::DecodingError::Kind;

// A finite real as a JSON number; +inf, -inf and NaN as "inf", "-inf" and "nan".
Json writeReal(double v);
// A JSON number, or one of the three strings above.
double readReal(const Json& j, std::string_view path);
double realMember(const Json& o, std::string_view key, std::string_view path);
std::optional<double> optionalReal(const Json& o, std::string_view key, std::string_view path);
Json writeReals(const std::vector<double>& v);
std::vector<double> readReals(const Json& j, std::string_view path);

// {"rgba": 0xRRGGBBAA as an unsigned number}.
Json writeColor(DiduzCore::RGBA c);
DiduzCore::RGBA readColor(const Json& j, std::string_view path);
std::optional<DiduzCore::RGBA> optionalColor(const Json& o, std::string_view key, std::string_view path);

// The 36-character upper-case text; anything else fails as corrupted data.
Platform::Uuid uuidMember(const Json& o, std::string_view key, std::string_view path);

[[noreturn]] void invalidEnum(std::string_view typeName, const std::string& text, std::string_view path);

template <NamedEnum E>
E readEnum(const Json& j, std::string_view path) {
    std::string text = DiduzCore::RecordJSON::readString(j, path);
    std::optional<E> e = fromString<E>(text);
    if (!e) invalidEnum(EnumNames<E>::typeName, text, path);
    return *e;
}

template <NamedEnum E>
E enumMember(const Json& o, std::string_view key, std::string_view path) {
    return readEnum<E>(member(o, key, path), child(path, key));
}

template <NamedEnum E>
Json writeEnum(E e) {
    return Json(std::string(toString(e)));
}

// Writes `value` under `key` only when present.
template <class T, class F>
void putOptional(Json& o, std::string_view key, const std::optional<T>& value, F&& write) {
    if (value) o[std::string(key)] = write(*value);
}

}  // namespace DiduzCharts::Detail
