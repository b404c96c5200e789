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
// The size of the model hardly moves the best count, generation's or the prompt's: about 8, beyond which
// llama.cpp's workers wait at their barriers for cores that other work holds, and a few threads more fall
// to a few tokens a second. So both get the cores less two (for the application and the rest of the
// machine), at most 8.
ThreadChoice chooseThreads(int cores) {
    const int n = std::clamp(cores - 2, 1, 8);
    return {n, n};
}

}  // namespace MLXRunner
