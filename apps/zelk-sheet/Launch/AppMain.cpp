// `zelk-sheet-app`: the `app` subcommands in a program of their own, started by `zelk-sheet app …`. It
// links libcurl and the few pieces of the tool the client uses, and none of the engine's libraries.

#include <malloc.h>

#include <string>
#include <vector>

#include "Commands.hpp"
#include "Support.hpp"

int main(int argc, char** argv) {
    // A paged read allocates and frees the same few large buffers (an answer, a page's text) once a page:
    // kept in the heap instead of mapped and unmapped each time, they are not faulted in again and again.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words.front() == "app") words.erase(words.begin());
    return CLI::finishProcess(CLI::runReported("app", CLI::appCommand, words));
}
