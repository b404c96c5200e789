/*
 * Builds the paper table once, on the first call, and returns a reference to it; sizes are in
 * points, so Letter's width is 8.5 × 72 = 612.
 */
#include "DiduzIO/Support/DiduzUnits.hpp"

namespace DiduzIO::DiduzUnits {

const std::vector<Paper>& papers() {
    static const std::vector<Paper> table = {
        {1, "Letter", 612, 792},    {3, "Tabloid", 792, 1224},  {5, "Legal", 612, 1008},
        {7, "Executive", 522, 756}, {8, "A3", 841.89, 1190.55}, {9, "A4", 595.28, 841.89},
        {11, "A5", 419.53, 595.28}, {12, "B4", 728.5, 1031.81}, {13, "B5", 515.91, 728.5},
    };
    return table;
}

}  // namespace DiduzIO::DiduzUnits
