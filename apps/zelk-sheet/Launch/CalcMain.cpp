// `zelk-sheet recalc`, as a program of its own: the launcher hands it that command (help texts aside), and
// it links only what a recalculation reads, computes and writes (the engine, its functions and the file
// formats), none of the database engine, the PDF and chart drawing or the network, whose libraries take
// most of the full tool's start-up to load. It runs the same code as the full tool's command.

#include <string>
#include <vector>

#include "Commands.hpp"
#include "Formats.hpp"
#include "Support.hpp"

int main(int argc, char** argv) {
    CLI::installFileFormats();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "recalc") {
        CLI::printError("zelk-sheet-calc runs only “zelk-sheet recalc”; run zelk-sheet instead.");
        return 64;
    }
    return CLI::finishProcess(CLI::runReported("recalc", CLI::recalcCommand, std::span(args).subspan(1)));
}
