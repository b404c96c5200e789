#include "Threads.hpp"

#include <algorithm>

namespace MLXRunner {

// Measured by bench_model_threads in llama.cpp's own loop, F16 models of 30, 180 and 740 MB, 15 cores
// shared with other builds (load about 16), each figure the median over five rounds of its share of the
// round's best:
//   generation  1     2     4     6     8     10    12    14    15 threads
//   30 MB       0.56  0.71  0.99  0.94  0.94  0.89  0.19  0.00  0.00
//   180 MB      0.42  0.58  0.83  0.90  0.99  0.99  0.00  0.00  0.00
//   740 MB      0.29  0.50  0.77  0.97  1.00  0.47  0.01  0.01  0.01
//   prompt
//   30 MB       0.18  0.32  0.58  0.82  1.00  0.07  0.03  0.03  0.02
//   180 MB      0.19  0.34  0.64  1.00  0.73  0.13  0.11  0.08  0.07
//   740 MB      0.12  0.24  0.47  0.69  0.83  1.00  0.42  0.20  0.22
// and confined to 6 cores, generation at 1, 2, 4 and 6 threads: 0.41 0.69 1.00 0.47 (30 MB), 0.48 0.66
// 1.00 0.72 (180 MB), 0.32 0.53 0.89 1.00 (740 MB); a 180 MB prompt 0.27 0.51 1.00 0.57.
// Past the cores less two, or past about 8, llama.cpp's workers wait at their barriers for cores other
// work holds, and a few threads more fall to a few tokens a second (at a load of 25, 8 threads did too).
// Below the cap, a small model's matrices are too small to share: a 30 MB model generates best on 4, and a
// model of a few megabytes spends more time in the barriers than in its matrices.
ThreadChoice chooseThreads(std::uint64_t weightBytes, int cores) {
    const int cap = std::clamp(cores - 2, 1, 8);
    const auto mib = static_cast<std::int64_t>(std::min<std::uint64_t>(weightBytes >> 20, 1 << 20));
    const auto by = [&](std::int64_t mibPerThread) {
        return static_cast<int>(std::clamp<std::int64_t>((mib + mibPerThread - 1) / mibPerThread, 1, cap));
    };
    return {by(4), by(8)};
}

}  // namespace MLXRunner
