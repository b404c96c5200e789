#pragma once

// The values a chat template computes with: Python-like undefined, none, booleans, integers, floats,
// strings, lists and insertion-ordered dictionaries. Lists and dictionaries are shared: a namespace()
// object changed by `set ns.x = …` is seen by every holder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "MLXRunnerProtocol/LocalJSON.hpp"

namespace MLXRunner {

class TemplateValue;
using TemplateList = std::vector<TemplateValue>;
using TemplateDict = std::vector<std::pair<std::string, TemplateValue>>;

class TemplateValue {
  public:
    struct Undefined {};
    enum class Kind { undefined, none, boolean, integer, number, string, list, dict };

    TemplateValue() = default;  // undefined
    static TemplateValue none() { TemplateValue v; v.v_ = nullptr; return v; }
    TemplateValue(bool b) : v_(b) {}
    TemplateValue(std::int64_t i) : v_(i) {}
    TemplateValue(int i) : v_(std::int64_t{i}) {}
    TemplateValue(double d) : v_(d) {}
    TemplateValue(std::string s) : v_(std::move(s)) {}
    TemplateValue(const char* s) : v_(std::string(s)) {}
    TemplateValue(TemplateList l) : v_(std::make_shared<TemplateList>(std::move(l))) {}
    TemplateValue(TemplateDict d) : v_(std::make_shared<TemplateDict>(std::move(d))) {}
    static TemplateValue fromJSON(const MLXRunnerProtocol::LocalJSON& j);

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool isUndefined() const noexcept { return kind() == Kind::undefined; }
    bool isNone() const noexcept { return kind() == Kind::none; }
    bool isString() const noexcept { return kind() == Kind::string; }
    bool isNumber() const noexcept { return kind() == Kind::integer || kind() == Kind::number; }
    const std::string& str() const { return std::get<std::string>(v_); }
    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    double number() const;  // integer or float as a double
    bool boolean() const { return std::get<bool>(v_); }
    const TemplateList* list() const;
    TemplateDict* dict() const;

    // Python truthiness: undefined, none, false, 0 and empty texts and containers are false.
    bool truthy() const;
    // What {{ … }} prints: texts as they are, True/False/None, floats with a fraction digit.
    std::string text() const;
    // JSON with ", " and ": " separators, keys in insertion order, non-ASCII kept.
    std::string json() const;
    // A dictionary's member (undefined when missing or not a dictionary).
    TemplateValue member(std::string_view key) const;
    void set(std::string key, TemplateValue value) const;  // on a dictionary

    friend bool operator==(const TemplateValue& a, const TemplateValue& b);

  private:
    std::variant<Undefined, std::nullptr_t, bool, std::int64_t, double, std::string,
                 std::shared_ptr<TemplateList>, std::shared_ptr<TemplateDict>>
        v_;
};

}  // namespace MLXRunner
