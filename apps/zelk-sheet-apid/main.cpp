// zelk-sheet-apid docs OUTPUT-FOLDER: writes the API reference (API_REFERENCE.md) and the OpenAPI contract
// (OPENAPI.yaml) generated from the route table and the descriptors of every command the application serves
// (the registry the application's command centre runs over).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DiduzAutomationServer/Documentation.hpp"
#include "DiduzHost/CommandCenter.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "docs") {
        std::fprintf(stderr, "usage: zelk-sheet-apid docs OUTPUT-FOLDER\n");
        return 64;
    }
    namespace Docs = DiduzAutomationServer::DiduzAPIDocumentation;
    const auto registry = DiduzHost::CommandCenter::applicationRegistry();
    const std::filesystem::path folder = argv[2];
    for (const auto& [name, text] : {std::pair{Docs::referenceFileName, Docs::referenceMarkdown(registry)},
                                     std::pair{Docs::openAPIFileName, Docs::openAPIYAML(registry)}}) {
        const auto file = folder / std::string(name);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::fprintf(stderr, "zelk-sheet-apid: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
