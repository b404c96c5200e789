/*
 * Turns function descriptions into immutable shared specs and keeps them in a mutex-guarded table
 * keyed by each spec's own name. Registration either takes a finished spec or builds one through
 * the normalising constructor, and both routes meet in `store`, where a later spec of the same
 * name replaces the earlier one. Lookup hands out shared ownership, so a spec in use outlives its
 * replacement. Operands carry arguments and results through the implementations, and the scalar
 * route wraps a function on plain values so that it fits the operand-based signature.
 */
#include "DiduzCore/Engine/Registry.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/RecordJSON.hpp"
#include "Platform/Hash.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

// ---------------------------------------------------------------------------------------------------------------
// Operand

std::optional<AreaRef> Operand::area() const {
    if (const AreaRef* a = areaIf()) return *a;
    return std::nullopt;
}

// An omitted argument and a blank value give the same result here, yet they remain unequal as
// operands because they are different cases.
std::optional<Value> Operand::immediate() const {
    if (const Value* v = valueIf()) return *v;
    if (isMissing()) return Value::blank();
    return std::nullopt;
}

bool operator==(const Operand& a, const Operand& b) {
    return a.data_ == b.data_;
}

std::size_t Operand::hash() const {
    // The case index goes in first, so the payload is mixed into a different start for each case.
    // A missing operand has no payload and its hash comes from the index alone.
    std::size_t h = Platform::hashMix(0, static_cast<std::uint64_t>(data_.index()));
    if (const Value* v = valueIf()) {
        h = Platform::hashMix(h, static_cast<std::uint64_t>(v->hash()));
    } else if (const AreaRef* a = areaIf()) {
        // Every field that identifies the area is mixed in, one after the other. A field added to
        // the equality of areas may be left out here, but one that equality ignores must not be
        // added, or equal operands could hash differently.
        h = Platform::hashMix(h, a->sheet);
        h = Platform::hashMix(h, a->range.r0);
        h = Platform::hashMix(h, a->range.c0);
        h = Platform::hashMix(h, a->range.r1);
        h = Platform::hashMix(h, a->range.c1);
    }
    return h;
}

// ---------------------------------------------------------------------------------------------------------------
// ParamKind, FunctionCategory

std::string_view toString(ParamKind kind) {
    switch (kind) {
        case ParamKind::scalar:
            return "scalar";
        case ParamKind::scalarOrError:
            return "scalarOrError";
        case ParamKind::any:
            return "any";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "scalar";
}

std::string_view toString(FunctionCategory category) {
    switch (category) {
        case FunctionCategory::math:
            return "Math";
        case FunctionCategory::trig:
            return "Trigonometry";
        case FunctionCategory::statistical:
            return "Statistical";
        case FunctionCategory::financial:
            return "Financial";
        case FunctionCategory::logical:
            return "Logical";
        case FunctionCategory::text:
            return "Text";
        case FunctionCategory::dateTime:
            return "Date & Time";
        case FunctionCategory::lookup:
            return "Lookup & Reference";
        case FunctionCategory::array:
            return "Dynamic Array";
        case FunctionCategory::database:
            return "Database";
        case FunctionCategory::engineering:
            return "Engineering";
        case FunctionCategory::information:
            return "Information";
    }
    return "Math";
}

// Searches by the names that `toString` gives, so both directions share one list of names. "Date &
// Time" gives `dateTime`, while "date & time" gives none.
std::optional<FunctionCategory> functionCategoryFromString(std::string_view rawValue) {
    for (FunctionCategory c : allFunctionCategories) {
        if (toString(c) == rawValue) return c;
    }
    return std::nullopt;
}

namespace {

// A template so that the sorted and the ordered JSON types share one reader. It throws before the
// caller assigns anything, so a failed read leaves the target category as it was.
template <class Json>
FunctionCategory readCategory(const Json& j) {
    if (!j.is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "",
                            "Expected to decode a function category string but found " +
                                std::string(j.is_null() ? "null" : j.type_name()) + " instead.");
    }
    // The string check above must come first, because `get_ref` throws the JSON library's own
    // exception on another type instead of a DecodingError.
    const auto& text = j.template get_ref<const std::string&>();
    if (auto c = functionCategoryFromString(text)) return *c;
    throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                        "Cannot initialize FunctionCategory from invalid String value " + text);
}

}  // namespace

void to_json(nlohmann::json& j, const FunctionCategory& category) {
    j = std::string(toString(category));
}
void from_json(const nlohmann::json& j, FunctionCategory& category) {
    category = readCategory(j);
}
void to_json(nlohmann::ordered_json& j, const FunctionCategory& category) {
    j = std::string(toString(category));
}
void from_json(const nlohmann::ordered_json& j, FunctionCategory& category) {
    category = readCategory(j);
}

// ---------------------------------------------------------------------------------------------------------------
// FunctionSpec

namespace {

std::string upperName(std::string_view name) {
    return Platform::toUpper(name);
}

std::string signatureOrDefault(std::string signature, const std::string& upperCased) {
    if (signature.empty()) return upperCased + "()";
    return signature;
}

}  // namespace

// Members are initialised in declaration order, and `name` is declared before `signature`, so the
// default signature can be built from the upper-cased member. `this->name` is needed because the
// plain name means the parameter. For example, "sum" with an empty signature gives the name "SUM"
// and the signature "SUM()".
FunctionSpec::FunctionSpec(std::string_view name, int minArgs, int maxArgs, std::vector<ParamKind> params,
                           bool isVolatile, FunctionCategory category, std::string signature,
                           std::string summary, FunctionImpl impl)
    : name(upperName(name)),
      minArgs(minArgs),
      maxArgs(maxArgs),
      params(std::move(params)),
      isVolatile(isVolatile),
      category(category),
      signature(signatureOrDefault(std::move(signature), this->name)),
      summary(std::move(summary)),
      impl(std::move(impl)) {}

ParamKind FunctionSpec::paramKind(std::size_t index) const {
    // This check also protects `back()`, which is undefined on an empty vector.
    if (params.empty()) return ParamKind::scalar;
    // With params {any, scalar}, index 0 gives `any`, and indexes 1, 2 and beyond give `scalar`.
    return index < params.size() ? params[index] : params.back();
}

bool FunctionSpec::acceptsArgCount(std::size_t count) const {
    const auto n = static_cast<unsigned long long>(count);
    // The sign is tested before the cast, since a negative minimum would become a huge unsigned
    // number and reject every count. A minimum of zero or less sets no lower limit.
    if (minArgs > 0 && n < static_cast<unsigned long long>(minArgs)) return false;
    // A negative maximum accepts no count at all. With limits 1 and `variadic` (255), 0 is
    // rejected, 1 to 255 are accepted and 256 is rejected.
    return maxArgs >= 0 && n <= static_cast<unsigned long long>(maxArgs);
}

// ---------------------------------------------------------------------------------------------------------------
// FunctionRegistry

void FunctionRegistry::store(std::shared_ptr<const FunctionSpec> spec) {
    std::lock_guard guard(lock_);
    auto it = table_.find(std::string_view(spec->name));
    if (it != table_.end()) {
        // Only the table's pointer changes. Callers that looked up the old spec keep it alive
        // through their own pointers.
        it->second = std::move(spec);
    } else {
        // The key is copied while `spec` still owns the name, before the pointer is moved into the
        // table.
        std::string key = spec->name;
        table_.emplace(std::move(key), std::move(spec));
    }
}

void FunctionRegistry::registerSpec(FunctionSpec spec) {
    store(std::make_shared<const FunctionSpec>(std::move(spec)));
}

void FunctionRegistry::raw(std::string_view name, Arity arity, FunctionCategory category,
                           std::vector<ParamKind> params, std::string signature, std::string summary,
                           bool isVolatile, FunctionImpl impl) {
    // The constructor upper-cases the name before `store` reads it as the key, so registering
    // "sum" replaces an entry stored under "SUM".
    store(std::make_shared<const FunctionSpec>(name, arity.minArgs, arity.maxArgs, std::move(params),
                                               isVolatile, category, std::move(signature), std::move(summary),
                                               std::move(impl)));
}

void FunctionRegistry::scalar(std::string_view name, Arity arity, FunctionCategory category,
                              std::string signature, std::string summary, bool isVolatile, ScalarImpl impl) {
    // The evaluator enforces the argument count before the call, so the wrapper only converts: value operands
    // give their value, anything else (after scalar preparation only `missing`) gives blank.
    FunctionImpl wrapped = [impl = std::move(impl)](
                               EvalContext& ctx,
                               std::span<const Operand> args) -> std::expected<Operand, CellError> {
        // One value is pushed per operand, so positions and count are preserved: the operands 2,
        // missing, 5 arrive as 2, blank, 5.
        std::vector<Value> values;
        values.reserve(args.size());
        for (const Operand& arg : args) {
            const Value* v = arg.valueIf();
            values.push_back(v ? *v : Value::blank());
        }
        // The span points into the local vector, so the implementation may use it only during the
        // call.
        auto result = impl(ctx, std::span<const Value>(values));
        if (!result) return std::unexpected(result.error());
        return Operand::value(std::move(*result));
    };
    // The single `scalar` entry covers every argument, because `paramKind` repeats the last entry
    // past the end.
    store(std::make_shared<const FunctionSpec>(
        name, arity.minArgs, arity.maxArgs, std::vector<ParamKind>{ParamKind::scalar}, isVolatile, category,
        std::move(signature), std::move(summary), std::move(wrapped)));
}

std::shared_ptr<const FunctionSpec> FunctionRegistry::lookup(std::string_view name) const {
    std::lock_guard guard(lock_);
    // The table's transparent hash and comparison let the view be searched without building a
    // string. Case is not adjusted here.
    auto it = table_.find(name);
    if (it == table_.end()) return nullptr;
    return it->second;
}

std::vector<FunctionSpec> FunctionRegistry::all() const {
    std::vector<FunctionSpec> specs;
    {
        // The inner block limits the lock to the copying, so the sort runs on the local copies
        // after the lock is released.
        std::lock_guard guard(lock_);
        specs.reserve(table_.size());
        for (const auto& [name, spec] : table_) specs.push_back(*spec);
    }
    // Names are unique because each one is its table key, so the order is fully determined even
    // though `std::sort` is not stable.
    std::sort(specs.begin(), specs.end(),
              [](const FunctionSpec& a, const FunctionSpec& b) { return a.name < b.name; });
    return specs;
}

std::int64_t FunctionRegistry::count() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(table_.size());
}

}  // namespace DiduzCore
