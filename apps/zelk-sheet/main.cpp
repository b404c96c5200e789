#include <string>
#include <vector>

#include "CLI.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return CLI::mainEntry(args);
}
