// Every name Python Studio's completions and the "Help with Python" reference offer exists in the `zelk`
// module a run gets. The module's members are read from the runner script itself by Python's own parser
// (the names the script sets on the module, and the methods and properties of its Range and Vedur
// classes), so a name added to or dropped from the module shows here.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

#include "DiduzIntelligence/Prompts.hpp"
#include "DiduzPython/SupportScripts.hpp"
#include "FeaturePython/PythonEditing.hpp"
#include "Platform/Text/Unicode.hpp"

namespace {

namespace fs = std::filesystem;

struct Module {
    std::set<std::string> members, objectMembers;
};

// The runner's module and object members, as python3's ast module reads them from its source.
Module readModule() {
    const fs::path folder = fs::temp_directory_path() / ("zelk-module-names-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "runner.py") << DiduzPython::SupportScripts::runner;
    std::ofstream(folder / "names.py") << R"PY(import ast, json, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
module, objects = set(), set()
for node in ast.walk(tree):
    if isinstance(node, ast.For) and isinstance(node.iter, ast.Tuple):
        for statement in node.body:
            if "setattr(zelk" in ast.unparse(statement):
                module.update(e.value for e in node.iter.elts)
    if isinstance(node, ast.Assign):
        for t in node.targets:
            if isinstance(t, ast.Attribute) and isinstance(t.value, ast.Name) and t.value.id == "zelk":
                module.add(t.attr)
    if isinstance(node, ast.ClassDef) and node.name in ("Range", "Vedur"):
        objects.update(f.name for f in node.body if isinstance(f, ast.FunctionDef) and not f.name.startswith("_"))
print(json.dumps({"module": sorted(module), "objects": sorted(objects)}))
)PY";
    const std::string command = "/usr/bin/python3 " + (folder / "names.py").string() + " " + (folder / "runner.py").string();
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const auto j = nlohmann::json::parse(out);
    return {j["module"].get<std::set<std::string>>(), j["objects"].get<std::set<std::string>>()};
}

// "show(" and "used_range()" as the names they complete.
std::string bare(std::u16string_view entry) {
    std::string s = Platform::fromUTF16(entry);
    return s.substr(0, s.find('('));
}

TEST(ZelkModule, CompletionsAndTheReferenceOfferOnlyWhatTheModuleHas) {
    const Module m = readModule();
    ASSERT_TRUE(m.members.contains("active_diduz")) << "the module's members were read";
    ASSERT_TRUE(m.objectMembers.contains("to_dataframe"));

    std::set<std::string> offered;
    for (const auto entry : FeaturePython::PythonEditing::zelkMembers()) {
        EXPECT_TRUE(m.members.contains(bare(entry))) << "zelk." << bare(entry);
        offered.insert(bare(entry));
    }
    EXPECT_EQ(offered, m.members) << "every member of the module is offered";
    for (const auto entry : FeaturePython::PythonEditing::objectMembers())
        EXPECT_TRUE(m.objectMembers.contains(bare(entry))) << "." << bare(entry);
    EXPECT_EQ(DiduzIntelligence::ZelkAPI::moduleMembers(), m.members);

    // The reference: every zelk.name, and every member called on a sheet or a range.
    const std::string reference(DiduzIntelligence::ZelkAPI::reference());
    const std::regex moduleName(R"(\bzelk\.([A-Za-z_]\w*))"), objectName(R"(\b(?:sheet|rng|\))\.([A-Za-z_]\w*))");
    int names = 0;
    for (auto it = std::sregex_iterator(reference.begin(), reference.end(), moduleName); it != std::sregex_iterator(); ++it, ++names)
        EXPECT_TRUE(m.members.contains((*it)[1])) << "zelk." << (*it)[1];
    for (auto it = std::sregex_iterator(reference.begin(), reference.end(), objectName); it != std::sregex_iterator(); ++it, ++names)
        EXPECT_TRUE(m.objectMembers.contains((*it)[1])) << "." << (*it)[1];
    EXPECT_GE(names, 8);
}

}  // namespace
