/*
 * Sets the user's locale and the file formats before the command runs, then lets finishProcess end
 * the run.
 */
#include <string>
#include <vector>

#include "CLI.hpp"
#include "Formats.hpp"
#include "Platform/UserLocale.hpp"
#include "Support.hpp"

int main(int argc, char** argv) {
    Platform::adoptUserLocale();
    CLI::installFileFormats();
    std::vector<std::string> args(argv + 1, argv + argc);
    return CLI::finishProcess(CLI::mainEntry(args));
}
