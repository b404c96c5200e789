#include "FunctionsLookup/RootFinders.hpp"

namespace FunctionsLookup::RootFinder {

std::vector<double> rateGrid() {
    std::vector<double> grid;
    grid.reserve(269);
    // Close to -1: the distance to -1 doubles from 1e-6 while the point stays below -0.9.
    double x = -0.999999;
    grid.push_back(x);
    for (;;) {
        const double next = 2 * (x + 1) - 1;
        if (!(next < -0.9)) break;
        grid.push_back(next);
        x = next;
    }
    // From -0.9 in steps of 0.01 (accumulated, as added) while below 1.
    for (x = -0.9; x < 1; x += 0.01) grid.push_back(x);
    // From 1 upwards by factors of 1.25 while not above one million.
    for (x = 1; x <= 1'000'000; x *= 1.25) grid.push_back(x);
    return grid;
}

}  // namespace FunctionsLookup::RootFinder
