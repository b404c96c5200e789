#pragma once

// The threads llama.cpp's loops are given for a loaded model: prompt batches and generated tokens.

#include <cstdint>

namespace MLXRunner {

struct ThreadChoice {
    int prompt = 1;
    int generation = 1;
    friend bool operator==(const ThreadChoice&, const ThreadChoice&) = default;
};

// For a model of `weightBytes` in a process that may use `cores` physical cores (its affinity mask); at
// least one thread each.
ThreadChoice chooseThreads(std::uint64_t weightBytes, int cores);

}  // namespace MLXRunner
