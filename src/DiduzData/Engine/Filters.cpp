#include "DiduzData/Engine/Filters.hpp"

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"

namespace DiduzData {
namespace {

constexpr std::array<std::string_view, 16> opNames = {
    "equal",      "notEqual",    "less",       "lessOrEqual", "greater",      "greaterOrEqual",
    "contains",   "notContains", "startsWith", "endsWith",    "matchesRegex", "isNull",
    "isNotNull",  "isIn",        "notIn",      "between"};

int neededValues(CompareOp op) {
    switch (op) {
        case CompareOp::isNull:
        case CompareOp::isNotNull:
        case CompareOp::isIn:
        case CompareOp::notIn: return 0;
        case CompareOp::between: return 2;
        default: return 1;
    }
}

std::string lower(const std::string& x) { return "lower(" + x + ")"; }

}  // namespace

std::string_view toString(CompareOp op) noexcept { return opNames[static_cast<std::size_t>(op)]; }

std::optional<CompareOp> compareOpFromString(std::string_view name) noexcept {
    for (std::size_t i = 0; i < opNames.size(); ++i)
        if (opNames[i] == name) return static_cast<CompareOp>(i);
    return std::nullopt;
}

std::string FilterCondition::sql(std::string_view expression) const {
    const int need = neededValues(op);
    if (need > 0 && values.size() < static_cast<std::size_t>(need))
        throw DataError::invalidArgument("The \u201C" + std::string(toString(op)) + "\u201D filter on \u201C" + column +
                                         "\u201D needs " + std::to_string(need) + " value(s).");
    const std::string E(expression);
    const std::string C = "CAST(" + E + " AS VARCHAR)";
    const auto L = [](const DataValue& v) { return SQL::literal(v); };
    const auto T = [](const DataValue& v) { return SQL::string(v.text()); };
    const bool ci = caseInsensitive;
    const auto textPair = [&]() -> std::pair<std::string, std::string> {
        return {ci ? lower(C) : C, ci ? lower(T(values[0])) : T(values[0])};
    };
    switch (op) {
        case CompareOp::equal:
        case CompareOp::notEqual: {
            const std::string word = op == CompareOp::equal ? " IS NOT DISTINCT FROM " : " IS DISTINCT FROM ";
            if (ci && values[0].kind() == DataValue::Kind::string) return "(" + lower(C) + word + lower(L(values[0])) + ")";
            return "(" + E + word + L(values[0]) + ")";
        }
        case CompareOp::less: return "(" + E + " < " + L(values[0]) + ")";
        case CompareOp::lessOrEqual: return "(" + E + " <= " + L(values[0]) + ")";
        case CompareOp::greater: return "(" + E + " > " + L(values[0]) + ")";
        case CompareOp::greaterOrEqual: return "(" + E + " >= " + L(values[0]) + ")";
        case CompareOp::contains: {
            auto [x, y] = textPair();
            return "contains(" + x + ", " + y + ")";
        }
        case CompareOp::startsWith: {
            auto [x, y] = textPair();
            return "starts_with(" + x + ", " + y + ")";
        }
        case CompareOp::endsWith: {
            auto [x, y] = textPair();
            return "suffix(" + x + ", " + y + ")";
        }
        case CompareOp::notContains: {
            auto [x, y] = textPair();
            return "(" + E + " IS NULL OR NOT contains(" + x + ", " + y + "))";
        }
        case CompareOp::matchesRegex: return "regexp_matches(" + C + ", " + T(values[0]) + (ci ? ", 'i'" : "") + ")";
        case CompareOp::isNull: return "(" + E + " IS NULL)";
        case CompareOp::isNotNull: return "(" + E + " IS NOT NULL)";
        case CompareOp::between: return "(" + E + " BETWEEN " + L(values[0]) + " AND " + L(values[1]) + ")";
        case CompareOp::isIn:
        case CompareOp::notIn: break;
    }
    std::vector<const DataValue*> present;
    bool hasNull = false;
    for (const auto& v : values) {
        if (v.isNull()) hasNull = true;
        else present.push_back(&v);
    }
    std::vector<std::string> parts;
    if (!present.empty()) {
        bool allStrings = true;
        std::string items;
        for (std::size_t i = 0; i < present.size(); ++i) {
            const bool isString = present[i]->kind() == DataValue::Kind::string;
            allStrings = allStrings && isString;
            items += (i ? ", " : "") + (ci && isString ? lower(L(*present[i])) : L(*present[i]));
        }
        parts.push_back((ci && allStrings ? lower(C) : E) + " IN (" + items + ")");
    }
    if (hasNull) parts.push_back(E + " IS NULL");
    if (parts.empty()) return op == CompareOp::isIn ? "FALSE" : "(" + E + " IS NULL OR NOT FALSE)";
    std::string inner = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) inner += (i ? " OR " : "") + parts[i];
    inner += ")";
    if (op == CompareOp::isIn) return inner;
    if (hasNull) return "(NOT coalesce(" + inner + ", FALSE))";
    return "(" + E + " IS NULL OR NOT " + inner + ")";
}

std::string FilterCondition::sqlOnColumn(const std::optional<std::string>& qualifier) const {
    std::string expr;
    if (qualifier) expr = SQL::checkedIdent(*qualifier) + ".";
    expr += SQL::checkedIdent(column);
    return sql(expr);
}

std::string FilterGroup::sql(const std::optional<std::string>& qualifier) const {
    if (conditions.empty()) return "TRUE";
    std::string out = "(";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i) out += mode == Mode::all ? " AND " : " OR ";
        out += conditions[i].sqlOnColumn(qualifier);
    }
    return out + ")";
}

std::vector<std::string> FilterGroup::columns() const {
    std::vector<std::string> out;
    for (const auto& c : conditions) out.push_back(c.column);
    return out;
}

std::string SortSpec::sql() const {
    const std::string col = SQL::identifierProblem(column) ? SQL::unusableIdentifier() : SQL::ident(column);
    return col + " " + (ascending ? "ASC" : "DESC") + " NULLS " + (nullsFirst.value_or(false) ? "FIRST" : "LAST");
}

}  // namespace DiduzData
