#pragma once

// The uncertainty of one simulation input: a constant, a parametric law, a weighted discrete law or the
// observations of an empirical law. Construction checks nothing; validationError() says whether a value is
// usable. Sampling is by inversion of exactly one open uniform per draw, whatever the law, so the draws of
// several inputs taken from one generator stay aligned.

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Random/Xoshiro256StarStar.hpp"

namespace Statistics {

class InputDistribution {
  public:
    struct Constant {
        double value = 0;
        bool operator==(const Constant&) const = default;
    };
    struct Normal {
        double mean = 0, sd = 1;
        bool operator==(const Normal&) const = default;
    };
    struct Lognormal {
        double mu = 0, sigma = 1;
        bool operator==(const Lognormal&) const = default;
    };
    struct Uniform {
        double min = 0, max = 1;
        bool operator==(const Uniform&) const = default;
    };
    struct Triangular {
        double min = 0, mode = 0.5, max = 1;
        bool operator==(const Triangular&) const = default;
    };
    struct Pert {
        double min = 0, mode = 0.5, max = 1, lambda = 4;
        bool operator==(const Pert&) const = default;
    };
    struct Discrete {
        std::vector<double> values, probabilities;
        bool operator==(const Discrete&) const = default;
    };
    struct Empirical {
        std::vector<double> values;
        bool operator==(const Empirical&) const = default;
    };
    // The alternatives in case-index order (the index feeds the hash).
    using Law = std::variant<Constant, Normal, Lognormal, Uniform, Triangular, Pert, Discrete, Empirical>;

    // The constant 0, so that records holding a distribution can be decoded into.
    InputDistribution() : law_(Constant{0}) {}
    // Implicit from any of the laws, so that a law can stand wherever a distribution is expected.
    InputDistribution(Law law) : law_(std::move(law)) {}  // NOLINT
    template <class L>
        requires(!std::is_same_v<std::decay_t<L>, Law> && std::is_constructible_v<Law, L>)
    InputDistribution(L&& law) : law_(std::forward<L>(law)) {}  // NOLINT
    // The lognormal law with this arithmetic mean and standard deviation.
    static InputDistribution lognormalFromMoments(double mean, double sd);

    const Law& law() const noexcept { return law_; }

    // The first failing rule's message; nothing when usable. Every parameter and every listed value must be
    // finite: a law that can only yield NaN is refused here rather than sampled.
    std::optional<std::string> validationError() const;
    double mean() const;
    double variance() const;
    // "Normal(μ=100, σ=15)" and the like, numbers in "%g".
    std::string label() const;
    double quantile(double p) const;
    // One open uniform from g, through quantile().
    double sample(Xoshiro256StarStar& g) const { return quantile(g.nextOpenUniform()); }

    // s[min(max(ceil(n p) - 1, 0), n - 1)] of an ascending list; NaN when empty or p is not finite.
    static double empiricalQuantile(const std::vector<double>& sorted, double p);

    friend bool operator==(const InputDistribution&, const InputDistribution&) = default;

  private:
    Law law_;
};

// Precomputes the tables that make repeated draws from the discrete and empirical laws cheap: the sorted
// observations, or the cumulative normalised weights searched by bisection. For a valid law it returns
// exactly what InputDistribution returns from the same generator state.
class DistributionSampler {
  public:
    explicit DistributionSampler(InputDistribution distribution);
    const InputDistribution& distribution() const noexcept { return distribution_; }
    double quantile(double p) const;
    double sample(Xoshiro256StarStar& g) const { return quantile(g.nextOpenUniform()); }

  private:
    InputDistribution distribution_;
    std::vector<double> sorted_;
    std::vector<double> cumulative_;
    std::vector<double> values_;
};

// {"normal": {"mean": 100, "sd": 15}} and so on; "_0" for the unnamed payloads of constant and empirical;
// non-finite numbers as "nan", "inf", "-inf".
void to_json(nlohmann::ordered_json& j, const InputDistribution& d);
// Exactly one case name among the outer keys, else Platform::JsonDecodeError "Invalid number of keys found,
// expected one."; other outer and inner keys are ignored; the law is not validated.
InputDistribution inputDistributionFromJson(const nlohmann::ordered_json& j);

}  // namespace Statistics

// The case index, then the parameters in order (a list as its length, then its elements); 0 and -0 alike.
template <>
struct std::hash<Statistics::InputDistribution> {
    std::size_t operator()(const Statistics::InputDistribution& d) const noexcept;
};
