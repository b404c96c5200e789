#include "DiduzTemplates/Samples.hpp"

namespace DiduzTemplates::Sample {

double LCG::next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
}

std::int64_t LCG::integer(std::int64_t lower, std::int64_t upper) {
    const auto n = static_cast<double>(upper - lower + 1);
    return lower + static_cast<std::int64_t>(n * next());
}

double LCG::normal() {
    // The order of the additions fixes the last bits of every value.
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += next();
    return sum - 6;
}

}  // namespace DiduzTemplates::Sample
