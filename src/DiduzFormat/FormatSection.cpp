/*
 * Supplies the condition test, the enum names and the hashes of the compiled format types. Each
 * hash starts from the kind or operator and folds in the remaining members that equality compares,
 * so a member added to a type has to be added to its hash as well.
 */
#include "DiduzFormat/FormatSection.hpp"

#include <functional>

namespace DiduzFormat {

namespace {
// The result depends on the current seed, so the order of calls matters and must stay fixed.
void mix(std::size_t& seed, std::size_t h) {
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace

const char* toString(SectionKind kind) {
    switch (kind) {
        case SectionKind::general:
            return "general";
        case SectionKind::number:
            return "number";
        case SectionKind::scientific:
            return "scientific";
        case SectionKind::fraction:
            return "fraction";
        case SectionKind::date:
            return "date";
        case SectionKind::text:
            return "text";
    }
    // Reached only for a value outside the enumerators.
    return "number";
}

const char* toString(DigitKind kind) {
    switch (kind) {
        case DigitKind::zero:
            return "zero";
        case DigitKind::hash:
            return "hash";
        case DigitKind::question:
            return "question";
    }
    return "zero";
}

bool FormatCondition::holds(double x) const noexcept {
    switch (op) {
        case Op::lt:
            return x < value;
        case Op::le:
            return x <= value;
        case Op::gt:
            return x > value;
        case Op::ge:
            return x >= value;
        case Op::eq:
            return x == value;
        case Op::ne:
            return !(x == value);
    }
    return false;
}

std::size_t FormatCondition::hash() const noexcept {
    std::size_t seed = static_cast<std::size_t>(op);
    // Negative and positive zero compare equal, so both are hashed as 0.0 to give equal conditions
    // equal hashes.
    mix(seed, std::hash<double>{}(value == 0 ? 0.0 : value));
    return seed;
}

std::size_t DateToken::hash() const noexcept {
    std::size_t seed = static_cast<std::size_t>(kind);
    mix(seed, static_cast<std::size_t>(width));
    mix(seed, upper ? 1 : 0);
    return seed;
}

std::size_t Token::hash() const noexcept {
    std::size_t seed = static_cast<std::size_t>(kind);
    mix(seed, static_cast<std::size_t>(digit));
    // Packs both flags into separate bits, so plus alone gives 1, lower alone 2 and both 3.
    mix(seed, (plus ? 1 : 0) | (lower ? 2 : 0));
    mix(seed, std::hash<std::int64_t>{}(value));
    mix(seed, date.hash());
    mix(seed, std::hash<std::string>{}(bytes));
    return seed;
}

}  // namespace DiduzFormat
