#pragma once

// The function registry: every worksheet function a formula can call, by upper-case name, with its arity,
// argument preparation, volatility, category, signature, summary and implementation. Also the currency of
// function calls (Operand), the argument preparation kinds (ParamKind) and the user-facing grouping
// (FunctionCategory).
//
// A registry is guarded by a lock, so any thread may read or extend it. Specs are immutable once stored and
// are handed out as shared copies, so callers run implementations outside the lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

class EvalContext;

// An argument or result of a worksheet function: an evaluated value, a reference to an area not yet read,
// or the marker of an omitted argument.
class Operand {
  public:
    enum class Kind : std::uint8_t { value, ref, missing };

    // A default operand is the missing marker.
    Operand() = default;
    static Operand value(Value v) { return Operand(std::move(v)); }
    static Operand ref(AreaRef area) { return Operand(area); }
    static Operand missing() { return Operand(); }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isValue() const { return data_.index() == 0; }
    bool isRef() const { return data_.index() == 1; }
    // True only for the omitted-argument marker.
    bool isMissing() const { return data_.index() == 2; }

    // The area of a ref; none for the other cases.
    std::optional<AreaRef> area() const;
    // For a value its value; for missing, blank; for a ref, none.
    std::optional<Value> immediate() const;

    // Direct access without copying; nullptr when the operand is of another case.
    const Value* valueIf() const { return std::get_if<Value>(&data_); }
    const AreaRef* areaIf() const { return std::get_if<AreaRef>(&data_); }

    // Memberwise: same case and equal payload (value equality for values).
    friend bool operator==(const Operand& a, const Operand& b);
    // Feeds the case index and then the payload, so equal operands hash alike.
    std::size_t hash() const;

  private:
    struct Missing {
        friend bool operator==(Missing, Missing) { return true; }
    };
    explicit Operand(Value v) : data_(std::in_place_index<0>, std::move(v)) {}
    explicit Operand(AreaRef a) : data_(std::in_place_index<1>, a) {}

    std::variant<Value, AreaRef, Missing> data_{std::in_place_index<2>};
};

// How the evaluator prepares one argument before the implementation sees it.
enum class ParamKind : std::uint8_t {
    scalar,  // reduced to one value; an error value ends the call; an array makes the call element-wise
    scalarOrError,  // like scalar, but an error value is passed to the implementation
    any,            // passed unchanged: references, arrays and error values as they are
};

std::string_view toString(ParamKind kind);

// The grouping of functions shown to users; the raw value is the display name.
enum class FunctionCategory : std::uint8_t {
    math,
    trig,
    statistical,
    financial,
    logical,
    text,
    dateTime,
    lookup,
    array,
    database,
    engineering,
    information,
};

// The twelve categories in declaration order.
inline constexpr std::array<FunctionCategory, 12> allFunctionCategories = {
    FunctionCategory::math,      FunctionCategory::trig,        FunctionCategory::statistical,
    FunctionCategory::financial, FunctionCategory::logical,     FunctionCategory::text,
    FunctionCategory::dateTime,  FunctionCategory::lookup,      FunctionCategory::array,
    FunctionCategory::database,  FunctionCategory::engineering, FunctionCategory::information,
};

// The display name ("Math", "Date & Time", "Lookup & Reference", ...).
std::string_view toString(FunctionCategory category);
// The category whose display name equals the text exactly (case-sensitive, no trimming), else none.
std::optional<FunctionCategory> functionCategoryFromString(std::string_view rawValue);

// JSON form: the display-name string. Reading any other JSON fails with DecodingError.
void to_json(nlohmann::json& j, const FunctionCategory& category);
void from_json(const nlohmann::json& j, FunctionCategory& category);
void to_json(nlohmann::ordered_json& j, const FunctionCategory& category);
void from_json(const nlohmann::ordered_json& j, FunctionCategory& category);

// The maxArgs of functions that take an open list of arguments.
inline constexpr int variadic = 255;

// A worksheet function's implementation. It receives the evaluation context and the arguments as the
// evaluator prepared them and gives an Operand, or a CellError that becomes the call's error value. Control
// failures (cancellation, interruption, cycle signals) are thrown and pass through the evaluator unchanged.
// Must be safe to call from several threads at once and keep no state between calls.
using FunctionImpl = std::function<std::expected<Operand, CellError>(EvalContext&, std::span<const Operand>)>;
// The implementation of a function registered through FunctionRegistry::scalar: plain values in, one value
// out (an omitted argument arrives as blank).
using ScalarImpl = std::function<std::expected<Value, CellError>(EvalContext&, std::span<const Value>)>;

// The description and implementation of one worksheet function. A plain, copyable value.
struct FunctionSpec {
    std::string name;  // upper case
    int minArgs = 0;
    int maxArgs = 0;                // `variadic` for functions that take a list
    std::vector<ParamKind> params;  // per-argument preparation, last entry repeating
    bool isVolatile = false;
    FunctionCategory category = FunctionCategory::math;
    std::string signature;  // "SUM(number1, [number2], …)"
    std::string summary;    // one sentence; may be empty
    FunctionImpl impl;

    FunctionSpec() = default;
    // Stores each argument, except that the name is upper-cased and an empty signature becomes the
    // upper-cased name followed by "()".
    FunctionSpec(std::string_view name, int minArgs, int maxArgs, std::vector<ParamKind> params,
                 bool isVolatile, FunctionCategory category, std::string signature, std::string summary,
                 FunctionImpl impl);

    // The preparation of argument `index` (0-based): the entry at that position of `params`, past the end the
    // last entry, and `scalar` when `params` is empty.
    ParamKind paramKind(std::size_t index) const;
    // Whether `count` arguments lie within minArgs ... maxArgs.
    bool acceptsArgCount(std::size_t count) const;
};

// A closed range of argument counts: `Arity(1)` is exactly one, `Arity(1, variadic)` one or more.
struct Arity {
    int minArgs;
    int maxArgs;
    constexpr Arity(int exactly) : minArgs(exactly), maxArgs(exactly) {}
    constexpr Arity(int minArgs, int maxArgs) : minArgs(minArgs), maxArgs(maxArgs) {}
};

// The locked table of worksheet functions. A registry only grows or has entries replaced. Every operation
// holds the lock for its whole duration and calls nothing outside the registry while holding it.
class FunctionRegistry {
  public:
    FunctionRegistry() = default;
    FunctionRegistry(const FunctionRegistry&) = delete;
    FunctionRegistry& operator=(const FunctionRegistry&) = delete;

    // Stores the spec under its `name` exactly as it stands, replacing any spec stored under that key.
    void registerSpec(FunctionSpec spec);

    // Registers a function whose implementation receives the operands as the evaluator prepared them. The
    // name is upper-cased; an empty signature becomes NAME(). A later registration of a name wins.
    void raw(std::string_view name, Arity arity, FunctionCategory category, std::vector<ParamKind> params,
             std::string signature, std::string summary, bool isVolatile, FunctionImpl impl);

    // Registers a function on plain values: params = [scalar]; the stored implementation turns each value
    // operand into its value and any other operand into blank, calls `impl` and wraps its value.
    void scalar(std::string_view name, Arity arity, FunctionCategory category, std::string signature,
                std::string summary, bool isVolatile, ScalarImpl impl);

    // The spec stored under exactly this key (callers pass upper-case names), or null. The spec is shared
    // and immutable: it stays valid after a later registration replaces it in the table.
    std::shared_ptr<const FunctionSpec> lookup(std::string_view name) const;

    // Copies of every stored spec, sorted by name ascending (byte order).
    std::vector<FunctionSpec> all() const;

    // The number of stored specs.
    std::int64_t count() const;

    // The registry of the whole process: created once, on first access from any thread, with the core
    // built-in functions registered into it before any caller sees it.
    static const std::shared_ptr<FunctionRegistry>& standard();

  private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    void store(std::shared_ptr<const FunctionSpec> spec);

    mutable std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<const FunctionSpec>, NameHash, std::equal_to<>> table_;
};

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::Operand> {
    std::size_t operator()(const DiduzCore::Operand& v) const { return v.hash(); }
};
