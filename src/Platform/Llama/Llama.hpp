#pragma once

// Process-wide set-up of the llama.cpp runtime and the small facts the model helper asks of the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Platform::Llama {

// Once per process, on any thread: initialises the library, sends its log to standard error (errors
// only, each line prefixed with the helper's name), makes a failed check inside the library end the
// process with its text and then one plain sentence as the last line of standard error (never ggml's
// debugger backtrace), and loads ggml's CPU backend variants from the folder
// that holds libllama. Later calls do nothing.
void initialise();

// The elements and bytes of one block of a ggml tensor type; nothing for a number the library does not
// have, or a type it no longer reads.
std::optional<std::pair<std::uint64_t, std::uint64_t>> tensorType(std::uint32_t type);

// The first error llama.cpp logged on the calling thread since clearLastError() (later lines only say
// that the step failed), without the names of the functions that logged it and its line feed; empty
// when there was none. llama.cpp tells why a model does not load only in its log.
std::string lastError();
void clearLastError();

// Nothing when the library's default parameters sit where LlamaAPI.hpp declares them; else a sentence
// naming the first member found elsewhere. Run before any model is loaded.
std::optional<std::string> checkLayout();

// The folder libllama was loaded from (the CPU backend variants lie beside it).
std::string libraryFolder();

// The physical cores among the CPUs of this process's affinity mask; at least one.
int physicalCores();
// How many of `wanted` threads (the caller's own counted as the first) could be started now: the others
// are started with the default attributes llama.cpp's workers get, and stopped again. A process under
// an address-space or thread limit gets fewer than it asks for; llama.cpp aborts the process when it
// cannot start a worker, so it is never given more than this.
int startableThreads(int wanted);

// 1² + 2² + 3² computed by ggml on the CPU backend; nothing when the backend cannot run.
std::optional<float> selfTestSum();

}  // namespace Platform::Llama
