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
#include <span>
#include <string>
#include <vector>
#include <unistd.h>

#include "DiduzIntelligence/Prompts.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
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
    const Module m = readModule();
    ASSERT_TRUE(m.members.contains("active_sheet")) << "the module's members were read";
    ASSERT_TRUE(m.objectMembers.contains("to_dataframe"));

    // After "zelk." the editor offers the nine current names, in its own order, and none of the older ones.
    std::set<std::string> offered;
    for (const auto entry : FeaturePython::PythonEditing::zelkMembers) {
        EXPECT_TRUE(m.members.contains(bare(entry))) << "zelk." << bare(entry);
        offered.insert(bare(entry));
    }
    EXPECT_EQ(offered.size(), 9u);
    for (const auto* older : {"active_diduz", "diduz", "Vedur"}) {
        EXPECT_TRUE(m.members.contains(older)) << "zelk." << older << " still works";
        EXPECT_FALSE(offered.contains(older)) << "zelk." << older << " is not offered";
    }
    for (const auto entry : FeaturePython::PythonEditing::objectMembers)
        EXPECT_TRUE(m.objectMembers.contains(bare(entry))) << "." << bare(entry);
    for (const auto& name : DiduzIntelligence::ZelkAPI::moduleMembers())
        EXPECT_TRUE(m.members.contains(name)) << "zelk." << name << " that the assistant's code may use";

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
    std::string run(const std::string& code) { return runModel(code)->consoleText(); }
    // The model of a studio run of `code` with the real engine, once the run has ended.
    std::shared_ptr<FeaturePython::PythonStudioModel> runModel(const std::string& code) {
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
        return m;
    }

    // Sheet1's A1:B3: Region, Sales; North, 10; South, 20.
    void putSales() {
        session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            const char* cells[3][2] = {{"Region", "Sales"}, {"North", "10"}, {"South", "20"}};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 2; ++c) e.setInput(0, r, c, cells[r][c], session->parser());
        });
    }
};

// One line of a case table: a Python expression a script evaluates, and the repr of its value, or the
// type and message of the error it raises.
struct Evaluated {
    const char* expression;
    const char* shown;
};

// The script that prints each expression's outcome on a line of its own, between markers, with `sheet`
// (Sheet1) and `rng` (its A1:B3) bound, and absent(package, call), which calls with that package made
// impossible to import and gives the error's type, whether it is a ZelkError, and its message.
std::string evaluating(std::span<const Evaluated> cases) {
    std::string script = R"PY(import datetime, sys, zelk
sheet = zelk.active_sheet()
rng = sheet.range("A1:B3")
def absent(name, call):
    saved = sys.modules.pop(name, None)
    sys.modules[name] = None
    try:
        call()
    except ImportError as e:
        return (type(e).__name__, isinstance(e, zelk.ZelkError), str(e))
    finally:
        del sys.modules[name]
        if saved is not None:
            sys.modules[name] = saved
def show(expression):
    try:
        print("=>", repr(eval(expression)))
    except Exception as e:
        print("=>", type(e).__name__ + ": " + str(e))
)PY";
    for (const auto& c : cases) script += "show(" + literal(c.expression) + ")\n";
    return script;
}

// The outcome lines of a run of evaluating(cases), one per case.
std::vector<std::string> outcomes(const std::string& console) {
    std::vector<std::string> out;
    for (std::size_t at = console.find("=> "); at != std::string::npos; at = console.find("=> ", at)) {
        const std::size_t end = console.find('\n', at);
        out.push_back(console.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3));
        at = end;
    }
    return out;
}

void expectOutcomes(std::span<const Evaluated> cases, const std::string& console) {
    const auto got = outcomes(console);
    ASSERT_EQ(got.size(), cases.size()) << console;
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].shown) << cases[i].expression;
}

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
        {"Sheet", "('Sheet1')"},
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

// Every member the editor and the assistant offer does what its name says in a real run: the sheet's size,
// the Sheet class, a range's values, first value, name, address and shape, its formula writes, the dates
// of the workbook's date system, and the packages the conversions need.
TEST_F(EngineModule, TheModulesMembersDoWhatTheyOffer) {
    putSales();
    const Evaluated cases[] = {
        {"zelk.MAX_ROWS, zelk.MAX_COLS", "(1048576, 16384)"},
        {"zelk.Sheet is zelk.Vedur, isinstance(zelk.sheet('Sheet2'), zelk.Sheet)", "(True, True)"},
        {"rng.values", "[['Region', 'Sales'], ['North', 10.0], ['South', 20.0]]"},
        {"rng.values == rng.read() == zelk.read_range('A1:B3')", "True"},
        {"rng.value, sheet.range('B3:B9').value, sheet.range('B:B').value, sheet.range('C1').value",
         "('Region', 20.0, 'Sales', None)"},
        {"rng.name, rng.address, zelk.Range(diduz='Q 1', a1='C2').name", "('Sheet1!A1:B3', 'A1:B3', \"'Q 1'!C2\")"},
        {"rng.shape, sheet.range('C:D').shape, sheet.range('2:3').shape, sheet.range('$B$2').shape, "
         "sheet.range('D4:B2').shape",
         "((3, 2), (1048576, 2), (2, 16384), (1, 1), (3, 3))"},
        {"sheet.range('A0').shape", "ZelkError: \u201CA0\u201D is not a valid range."},
        {"sheet.range('A1:C').value", "ZelkError: \u201CA1:C\u201D is not a valid range."},
        {"sheet.range('XFE1').shape", "ZelkError: \u201CXFE1\u201D is not a valid range."},
        // Writes: a range's formulas from its first cell, the module's own, and values at a whole column.
        {"sheet.range('D1:E2').write_formula([['=1+1', '=B2*2']]), zelk.write_formula('F1', '=2+2')", "(None, None)"},
        {"sheet.range('C:C').write('x')", "None"},
        // Dates in the 1900 system, where serial 60 is a day that never was.
        {"zelk.from_serial(45000), zelk.from_serial(1), zelk.from_serial(61.5)",
         "(datetime.datetime(2023, 3, 15, 0, 0), datetime.datetime(1900, 1, 1, 0, 0), datetime.datetime(1900, 3, 1, 12, 0))"},
        {"zelk.to_serial(datetime.date(2023, 3, 15)), zelk.to_serial(datetime.datetime(1900, 1, 1, 6)), "
         "zelk.to_serial(zelk.from_serial(60))",
         "(45000.0, 1.25, 60.0)"},
        {"zelk.to_serial('2023-03-15')", "ZelkError: to_serial() takes a date or a datetime, not str."},
        {"zelk.from_serial(True)", "ZelkError: from_serial() takes a number, not bool."},
        {"zelk.from_serial(float('inf'))", "ZelkError: from_serial() takes a finite number, not inf."},
        // A package a conversion needs that the Python lacks.
        {"absent('numpy', rng.to_numpy)",
         "('ZelkError', True, 'to_numpy() needs the numpy package, which is not installed for this Python. Install numpy "
         "into the Python environment the script runs in.')"},
        {"absent('polars', rng.to_polars)",
         "('ZelkError', True, 'to_polars() needs the polars package, which is not installed for this Python. Install "
         "polars into the Python environment the script runs in.')"},
        {"absent('pandas', rng.to_dataframe)",
         "('ZelkError', True, 'to_dataframe() needs the pandas package, which is not installed for this Python. "
         "Install pandas into the Python environment the script runs in.')"},
    };
    const auto m = runModel(evaluating(cases));
    expectOutcomes(cases, m->consoleText());
    EXPECT_TRUE(std::holds_alternative<FeaturePython::StudioRunStatus::Succeeded>(m->status().value)) << m->consoleText();
    const auto input = [&](const char* a1) {
        const auto c = DiduzCore::CellRef::fromA1(a1).value();
        return session->engine().inputText(0, c.row, c.col);
    };
    EXPECT_EQ(input("D1"), "=1+1");
    EXPECT_EQ(input("E1"), "=B2*2");
    EXPECT_EQ(input("F1"), "=2+2");
    EXPECT_EQ(input("C1"), "x");
    EXPECT_EQ(input("C2"), "");
}

// In a workbook of the 1904 date system, serial 0 is 1 January 1904, for the conversions and for the dates
// a script writes.
TEST_F(EngineModule, DatesFollowTheWorkbooksDateSystem) {
    session->workbook().date1904 = true;
    const Evaluated cases[] = {
        {"zelk.from_serial(0), zelk.from_serial(1.5)",
         "(datetime.datetime(1904, 1, 1, 0, 0), datetime.datetime(1904, 1, 2, 12, 0))"},
        {"zelk.to_serial(datetime.date(1904, 1, 3)), zelk.to_serial(datetime.date(2023, 3, 15))", "(2.0, 43538.0)"},
        {"zelk.write('A1', [[datetime.date(1904, 1, 3)]])", "None"},
    };
    const auto m = runModel(evaluating(cases));
    expectOutcomes(cases, m->consoleText());
    EXPECT_EQ(session->workbook().sheets[0]->value(0, 0), DiduzCore::Value::num(2));
}

// With the package installed, a range converts to its array or frame; without it the case is skipped
// (the error a script gets then is a case of TheModulesMembersDoWhatTheyOffer).
struct Conversions : EngineModule {
    void expectWith(const char* package, std::span<const Evaluated> cases) {
        const auto found = DiduzPython::PythonDiscovery::probe("/usr/bin/python3");
        if (!found || !found->has(package)) GTEST_SKIP() << package << " is not installed for /usr/bin/python3";
        putSales();
        expectOutcomes(cases, run(evaluating(cases)));
    }
};

TEST_F(Conversions, RangesBecomeNumpyArrays) {
    const Evaluated cases[] = {
        {"str(rng.to_numpy().dtype), rng.to_numpy().shape, rng.to_numpy()[1][1]", "('object', (3, 2), 10.0)"},
        {"str(sheet.range('B2:B4').to_numpy().dtype), sheet.range('B2:B4').to_numpy().tolist()",
         "('float64', [[10.0], [20.0], [nan]])"},
        {"sheet.range('C1:D2').to_numpy().tolist()", "[[None, None], [None, None]]"},
    };
    expectWith("numpy", cases);
}

TEST_F(Conversions, RangesBecomePolarsFrames) {
    const Evaluated cases[] = {
        {"rng.to_polars().shape, rng.to_polars().columns, rng.to_polars()['Sales'].to_list()",
         "((2, 2), ['Region', 'Sales'], [10.0, 20.0])"},
        {"rng.to_polars(header=False).shape", "(3, 2)"},
    };
    expectWith("polars", cases);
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
