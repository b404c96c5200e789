// `zelk-sheet-app`: the `app` subcommands in a program of their own, started by `zelk-sheet app …`. It
// links libcurl and the few pieces of the tool the client uses, and none of the engine's libraries.

#include <string>
#include <vector>

#include "Commands.hpp"
#include "Support.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words.front() == "app") words.erase(words.begin());
    return CLI::finishProcess(CLI::runReported("app", CLI::appCommand, words));
}
