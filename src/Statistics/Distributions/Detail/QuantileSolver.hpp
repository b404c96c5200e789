#pragma once

// The safeguarded solver behind every quantile except the normal one: it finds the root of an increasing
// G on [0, ∞) (the beta form: on [0, 1]) from a start value, with Newton steps on the logarithm of the tail
// probability where the density allows and bisection (geometric across wide brackets) otherwise. The work
// is bounded (2000 bracket doublings, 300 refinements); the last candidate is the answer.

#include <functional>

namespace Statistics::Detail {

struct QuantileProblem {
    std::function<double(double)> g;        // increasing, root wanted
    std::function<double(double)> density;  // G'(x)
    std::function<double(double)> tail;     // the probability G compares with the target
    double target = 0;
    bool lower = true;       // lower form: G = P - target; upper form: G = target - P
    bool unitRange = false;  // the beta form: bracket [0, 1] from the start, no expansion
};

double solveQuantile(const QuantileProblem& problem, double x0);

}  // namespace Statistics::Detail
