/*
 * Gives error kinds and test alternatives their fixed wording and moves alternatives to and from
 * JSON. Writing and parsing both rest on toString, so a value written by to_json reads back
 * unchanged; the wording of label is not accepted by the parser.
 */
#include "Statistics/Core/StatError.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace Statistics {

std::string_view prefix(StatError::Kind kind) {
    switch (kind) {
        case StatError::Kind::invalidInput:
            return "Invalid input: ";
        case StatError::Kind::insufficientData:
            return "Insufficient data: ";
        case StatError::Kind::singular:
            return "Singular or ill-conditioned problem: ";
        case StatError::Kind::notConverged:
            return "Did not converge: ";
        case StatError::Kind::unavailable:
            return "Not available: ";
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new kind lacks its prefix.
    return "";
}

// The base class is initialised first, so it copies message before the move into message_ empties
// it.
StatError::StatError(Kind kind, std::string message)
    : std::runtime_error(std::string(prefix(kind)) + message), kind_(kind), message_(std::move(message)) {}

std::string_view toString(Alternative a) {
    switch (a) {
        case Alternative::twoSided:
            return "twoSided";
        case Alternative::less:
            return "less";
        case Alternative::greater:
            return "greater";
    }
    return "";
}

std::optional<Alternative> alternativeFromString(std::string_view raw) {
    // A new alternative must also join allAlternatives, or its name will not parse.
    for (Alternative a : allAlternatives)
        if (toString(a) == raw) return a;
    return std::nullopt;
}

std::string_view label(Alternative a) {
    switch (a) {
        case Alternative::twoSided:
            return "two-sided";
        case Alternative::less:
            return "one-sided (less)";
        case Alternative::greater:
            return "one-sided (greater)";
    }
    return "";
}

void to_json(nlohmann::ordered_json& j, Alternative a) { j = std::string(toString(a)); }

void from_json(const nlohmann::ordered_json& j, Alternative& a) {
    if (!j.is_string()) throw Platform::JsonDecodeError("an alternative must be a string");
    auto parsed = alternativeFromString(j.get<std::string>());
    if (!parsed) throw Platform::JsonDecodeError("unknown alternative \"" + j.get<std::string>() + "\"");
    // Assigned only after both checks, so a is untouched when decoding throws.
    a = *parsed;
}

}  // namespace Statistics
