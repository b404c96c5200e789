#include <string>
#include <vector>

#include "CLI.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "FeatureCharts/Core/ChartXLSX.hpp"
#include "Support.hpp"

int main(int argc, char** argv) {
    DiduzIO::registerFileFormats();
    FeatureCharts::ChartXLSX::install();
    std::vector<std::string> args(argv + 1, argv + argc);
    return CLI::finishProcess(CLI::mainEntry(args));
}
