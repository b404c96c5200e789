#pragma once

// A function value: the parameters, the body and the names bound where the lambda was made.
// Every Value that holds a lambda shares the one object; two lambda values are equal only when they are
// the same object.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

class LambdaValue {
  public:
    using Captured = std::unordered_map<std::string, Operand>;

    LambdaValue(std::vector<std::string> params, Expr body, Captured captured)
        : params_(std::move(params)), body_(std::move(body)), captured_(std::move(captured)) {}

    static std::shared_ptr<const LambdaValue> make(std::vector<std::string> params, Expr body,
                                                   Captured captured) {
        return std::make_shared<const LambdaValue>(std::move(params), std::move(body), std::move(captured));
    }

    // The parameter names, in order.
    const std::vector<std::string>& params() const noexcept { return params_; }
    // The body expression.
    const Expr& body() const noexcept { return body_; }
    // The names bound where the lambda was made.
    const Captured& captured() const noexcept { return captured_; }

  private:
    const std::vector<std::string> params_;
    const Expr body_;
    const Captured captured_;
};

}  // namespace DiduzCore
