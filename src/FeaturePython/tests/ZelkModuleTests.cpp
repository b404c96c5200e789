// Every name Python Studio's completions and the "Help with Python" reference offer exists in the `zelk`
// module a run gets. The module's members are read from the runner script itself by Python's own parser
// (the names the script sets on the module, and the methods and properties of its Range and Vedur
// classes), so a name added to or dropped from the module shows here; and a real run asks the objects the
// module gives whether they have what the editor offers on them, and give back what it says they give.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

#include "DiduzIntelligence/Prompts.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "DiduzUI/Session/DocumentName.hpp"
#include "DiduzPython/SupportScripts.hpp"
#include "FeaturePython/PythonEditing.hpp"
#include "FeaturePython/ScriptTypes.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"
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
    if isinstance(node, ast.ClassDef) and node.name in ("Range", "Sheet"):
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
    using FeaturePython::ScriptTypes::ValueType;
    const Module m = readModule();
    ASSERT_TRUE(m.members.contains("active_sheet")) << "the module's members were read";
    ASSERT_TRUE(m.objectMembers.contains("to_dataframe"));

    std::set<std::string> known, older;
    for (const auto& member : FeaturePython::ScriptTypes::members(ValueType::module)) {
        const auto name = bare(member.entry);
        EXPECT_TRUE(m.members.contains(name)) << "zelk." << name;
        known.insert(name);
        if (!member.offered) older.insert(name);
    }
    EXPECT_EQ(known, m.members) << "every member of the module is known to the editor";
    EXPECT_EQ(older, (std::set<std::string>{"active_diduz", "diduz"}));
    for (const auto type : {ValueType::sheet, ValueType::range})
        for (const auto& member : FeaturePython::ScriptTypes::members(type))
            EXPECT_TRUE(m.objectMembers.contains(bare(member.entry))) << "." << bare(member.entry);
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
    EXPECT_EQ(reference.find("diduz"), std::string::npos) << "the reference offers the current names";
}

// For each kind of value the editor knows, an expression a script would write for it: the editor's type of
// the expression, then a run's check of every member offered on it against the real object, and of the
// object's own public names against what is offered.
struct Sample {
    FeaturePython::ScriptTypes::ValueType type;
    const char* expression;
};

// A Python literal of a text.
std::string literal(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

struct EngineModule : ::testing::Test, FeaturePython::Testing::StudioFixture {
    void SetUp() override {
        if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    }
    void TearDown() override { FeaturePython::PythonStudioModel::unrestrictedConfirmedThisSession() = false; }

    // The console of a studio run of `code` with the real engine.
    std::string run(const std::string& code) {
        auto env = environment();
        env.runner = FeaturePython::engineRunner();
        auto m = FeaturePython::PythonStudioModel::create(session, env);
        m->setInterpreters({FeaturePython::Testing::fakeInterpreter()});
        m->newScript(code, std::string("check"));
        if (DiduzPython::Sandbox::unavailabilityReason()) {
            FeaturePython::PythonStudioModel::unrestrictedConfirmedThisSession() = true;
            m->requestRestricted(false);
        }
        m->run();
        EXPECT_TRUE(runToEnd(*m, std::chrono::seconds(30)));
        return m->consoleText();
    }
};

TEST_F(EngineModule, TheObjectsOfARunHaveWhatTheEditorOffersOnThem) {
    using FeaturePython::ScriptTypes::ValueType;
    namespace ST = FeaturePython::ScriptTypes;
    const Sample samples[] = {
        {ValueType::module, "zelk"},
        {ValueType::sheet, "zelk.active_sheet()"},
        {ValueType::sheet, "zelk.sheet('Sheet2')"},
        {ValueType::range, "zelk.selection()"},
        {ValueType::rows, "zelk.read_range('A1:B2')"},
        {ValueType::row, "zelk.read_range('A1:B2')[0]"},
        {ValueType::sheets, "zelk.sheets()"},
    };
    // What calling a member takes here; members called without a list take none.
    const std::map<std::string, std::string> arguments{
        {"sheet", "('Sheet2')"},  {"diduz", "('Sheet2')"},      {"range", "('B2:C3')"},
        {"read_range", "('A1')"}, {"Vedur", "('Sheet1')"},      {"Range", "(diduz='Sheet1', a1='A1')"},
    };
    const std::map<ValueType, std::string> kinds{{ValueType::sheet, "sheet"}, {ValueType::range, "range"},
                                                 {ValueType::rows, "rows"},   {ValueType::row, "row"},
                                                 {ValueType::sheets, "sheets"}};
    std::string checks;
    for (const auto& sample : samples) {
        const std::string probe = std::string(sample.expression) + ".";
        EXPECT_EQ(ST::typeOfExpressionBefore(Platform::toUTF16("import zelk\n" + probe), 12 + probe.size() - 1), sample.type)
            << sample.expression;
        std::string names;
        for (const auto& member : ST::members(sample.type)) {
            const std::string name = bare(member.entry);
            names += literal(name) + ", ";
            std::string expect = "None", how = "None";
            if (member.value != ValueType::unknown) {
                expect = literal(kinds.at(member.value));
                how = "''";
            } else if (member.call != ValueType::unknown) {
                expect = literal(kinds.at(member.call));
                how = literal(arguments.contains(name) ? arguments.at(name) : "()");
            }
            checks += "check(" + literal(sample.expression) + ", " + literal(name) + ", " + how + ", " + expect + ")\n";
        }
        checks += "own(" + literal(sample.expression) + ", [" + names + "])\n";
    }
    const std::string script = R"PY(import zelk
problems = []
def kind(v):
    if isinstance(v, zelk.Vedur): return "sheet"
    if isinstance(v, zelk.Range): return "range"
    if isinstance(v, list) and v and all(isinstance(e, zelk.Vedur) for e in v): return "sheets"
    if isinstance(v, list) and v and all(isinstance(e, list) for e in v): return "rows"
    if isinstance(v, list): return "row"
    return type(v).__name__
def check(expression, name, how, expected):
    value = eval(expression)
    if not hasattr(value, name):
        problems.append("%s has no %s" % (expression, name))
    elif expected is not None:
        got = kind(eval("value." + name + how))
        if got != expected:
            problems.append("%s.%s%s gives %s, not %s" % (expression, name, how, got, expected))
def own(expression, names):
    value = eval(expression)
    public = vars(value) if isinstance(value, type(zelk)) else vars(type(value))
    if isinstance(value, list):
        public = dir(list)
    for name in public:
        if not name.startswith("_") and name not in names:
            problems.append("%s has %s, which is not offered" % (expression, name))
)PY" + checks + "print('problems:', problems)\n";
    const std::string console = run(script);
    EXPECT_NE(console.find("problems: []"), std::string::npos) << console;
}

TEST_F(EngineModule, ScriptsGetTheWorkbooksNameAndTheOlderSheetNamesStillWork) {
    DiduzUI::DocumentName::set(*session, [] { return std::string("book"); });
    const std::string console = run(
        "import zelk\n"
        "print('name:', zelk.workbook_name)\n"
        "print(zelk.active_diduz() == zelk.active_sheet(), zelk.diduz('Sheet2').name)\n"
        "print(zelk.read_range('A1', diduz='Sheet2') == zelk.read_range('A1', sheet='Sheet2'))\n"
        "try:\n"
        "    zelk.sheet('Nope')\n"
        "except zelk.ZelkError as e:\n"
        "    print(e)\n");
    EXPECT_NE(console.find("name: book\nTrue Sheet2\nTrue\nThere is no sheet named \u201CNope\u201D.\n"), std::string::npos)
        << console;

    // Outside a window, the workbook's title names it.
    DiduzUI::DocumentName::set(*session, nullptr);
    session->workbook().properties.title = "Quarterly";
    EXPECT_NE(run("import zelk\nprint('name:', zelk.workbook_name)\n").find("name: Quarterly\n"), std::string::npos);
}

}  // namespace
