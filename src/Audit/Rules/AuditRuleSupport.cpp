/*
 * Small stateless helpers for evaluating rules: reading a rule formula, deciding whether one
 * evaluation serves all cells, comparing and counting values, and the arithmetic of percentiles
 * and colours. Where input gives no usable answer, most of them return an empty optional, which
 * callers must test before use.
 */
#include "Audit/Rules/AuditRuleSupport.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <exception>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit::AuditRuleSupport {

using DiduzCore::Expr;
using DiduzCore::Value;

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Cannot fail here, since a character other than space or tab was found above.
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<Expr> parse(std::string_view text) {
    const std::string_view trimmed = trimSpaces(text);
    if (trimmed.empty()) return std::nullopt;
    try {
        return DiduzCore::FormulaParser::parse(trimmed, DiduzCore::FormulaSyntax::canonical);
    } catch (const std::exception&) {  // a parse failure (or nesting too deep) is "no formula" here
        return std::nullopt;
    }
}

bool isPositionIndependent(const Expr& expr) {
    bool independent = true;
    expr.walk([&](const Expr& node) {
        // The range cases below assign the flag instead of just clearing it, so without this
        // return a later absolute range would turn a false back into true.
        if (!independent) return;
        switch (node.kind()) {
            case Expr::Kind::cell: {
                const auto& a = node.as<Expr::Cell>().addr;
                if (!a.absRow || !a.absCol) independent = false;
                break;
            }
            case Expr::Kind::range: {
                const auto& r = node.as<Expr::Range>().range;
                switch (r.kind) {
                    case DiduzCore::RangeKind::cells:
                        independent = r.a.absRow && r.a.absCol && r.b.absRow && r.b.absCol;
                        break;
                    // Whole columns have no row to fix, so the column markers alone decide: $A:$B
                    // is independent, $A:B is not. Rows mirror this.
                    case DiduzCore::RangeKind::columns: independent = r.a.absCol && r.b.absCol; break;
                    case DiduzCore::RangeKind::rows: independent = r.a.absRow && r.b.absRow; break;
                }
                break;
            }
            case Expr::Kind::structured:
            case Expr::Kind::call:
            case Expr::Kind::invoke:
            case Expr::Kind::spill:
            case Expr::Kind::implicit: independent = false; break;
            default: break;
        }
    });
    return independent;
}

std::optional<bool> compare(std::string_view op, const Value& value, const std::optional<Value>& a,
                            const std::optional<Value>& b) {
    if (!a) return std::nullopt;
    // One or two operands are passed on; whether that number suits the operator is left to
    // satisfiesComparison.
    std::vector<Value> operands{*a};
    if (b) operands.push_back(*b);
    return DiduzCore::satisfiesComparison(op, value, operands);
}

std::optional<std::string> key(const Value& value) {
    // The prefix keeps kinds apart, so the number 1 ("n3ff0000000000000") and a text with the same
    // digits are counted separately.
    switch (value.kind()) {
        case Value::Kind::number: {
            const double x = value.asNumber() == 0 ? 0.0 : value.asNumber();
            // A 64-bit pattern needs at most 16 hexadecimal digits, so to_chars always has room.
            char digits[17];
            auto end = std::to_chars(digits, digits + sizeof digits, std::bit_cast<std::uint64_t>(x), 16).ptr;
            return "n" + std::string(digits, end);
        }
        case Value::Kind::text: return "t" + Platform::toLower(value.textView());
        case Value::Kind::boolean: return value.asBool() ? "b1" : "b0";
        default: return std::nullopt;
    }
}

std::optional<double> percentileInc(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0 || !(p >= 0 && p <= 1)) return std::nullopt;  // the negated test also refuses NaN
    // Interpolates between neighbours: for 10, 20, 40 and p = 0.75, x is 1.5, k is 1 and the
    // result is (40 - 20) * 0.5 + 20 = 30. At p = 1, k is already the last index, and the limit on
    // k2 keeps the read inside the list.
    const double x = p * static_cast<double>(n - 1);
    const auto k = static_cast<std::size_t>(std::floor(x));
    const std::size_t k2 = std::min(k + 1, n - 1);
    return (sorted[k2] - sorted[k]) * (x - static_cast<double>(k)) + sorted[k];
}

DiduzCore::RGBA mix(DiduzCore::RGBA a, DiduzCore::RGBA b, double t) {
    if (!std::isfinite(t)) return a;
    auto channel = [t](std::uint8_t x, std::uint8_t y) -> std::uint8_t {
        // Works in double, so y below x gives a negative step. From 100 to 201 at t = 0.5 gives
        // 150.5, rounded to 151; a t outside 0...1 can overshoot, which the clamp catches.
        const double m = (static_cast<double>(y) - x) * t + x;
        return static_cast<std::uint8_t>(std::clamp(std::round(m), 0.0, 255.0));  // round: halves away from 0
    };
    return DiduzCore::RGBA(channel(a.r(), b.r()), channel(a.g(), b.g()), channel(a.b(), b.b()),
                           channel(a.a(), b.a()));
}

}  // namespace Audit::AuditRuleSupport
