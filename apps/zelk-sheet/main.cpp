#include <string>
#include <vector>

#include "CLI.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "Support.hpp"

int main(int argc, char** argv) {
    DiduzIO::registerFileFormats();
    std::vector<std::string> args(argv + 1, argv + argc);
    return CLI::finishProcess(CLI::mainEntry(args));
}
