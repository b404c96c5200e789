#pragma once

// Pure functions shared by the conditional-format evaluator and the data-validation checker. None of
// them throws or keeps state; all may be called from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace Audit::AuditRuleSupport {

// A rule formula in the canonical syntax, with or without a leading "=", spaces and tabs at both ends
// ignored. Nothing for an empty text or one that does not parse.
std::optional<DiduzCore::Expr> parse(std::string_view text);

// Whether the formula's value is the same for every cell of the rule: no relative reference, and no
// function call, table reference, spill reference, implicit intersection or lambda call (any of which
// may depend on where it stands). Names, literals and operators alone do not make it dependent.
bool isPositionIndependent(const DiduzCore::Expr& expr);

// `value` against the operands by one of the eight operator names, in the order of compareValues.
// Nothing when `a` is absent, when "between"/"notBetween" lack `b`, or for any other operator text
// (compared exactly).
std::optional<bool> compare(std::string_view op, const DiduzCore::Value& value,
                            const std::optional<DiduzCore::Value>& a, const std::optional<DiduzCore::Value>& b);

// The key under which equal values are counted: "n" + the hexadecimal bit pattern of a number (both
// zeros alike), "t" + the lower-cased text, "b1"/"b0" for Booleans; nothing for other kinds.
std::optional<std::string> key(const DiduzCore::Value& value);

// The inclusive percentile of an ascending list; nothing for an empty list or p outside 0...1 (NaN
// included).
std::optional<double> percentileInc(std::span<const double> sorted, double p);

// Each channel mixed as (y - x) * t + x, rounded half away from zero and kept within 0...255. A
// non-finite t gives `a` unchanged: a NaN never reaches an integer channel.
DiduzCore::RGBA mix(DiduzCore::RGBA a, DiduzCore::RGBA b, double t);

// Spaces and tabs removed at both ends (line breaks stay).
std::string_view trimSpaces(std::string_view text);

}  // namespace Audit::AuditRuleSupport
