// The "Run Python script" step through the engine: a script kept in the workbook runs only when its exact
// text was approved, in restricted mode, and its writes land as one change or not at all.

#include <gtest/gtest.h>

#include <cstdlib>

#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "EngineFixture.hpp"
#include "TestSupport/TempDir.hpp"

using namespace EngineFixture;
using K = StepKind;

namespace {

// Points the support directory variable at a temporary folder for as long as the object lives. The
// destructor body runs before the member is destroyed, so the variable is unset while dir still
// exists.
struct SupportFolder {
    TestSupport::TempDir dir{"zelk-python-step"};
    SupportFolder() { setenv("ZELK_DIDUZ_SUPPORT_DIR", dir.path.c_str(), 1); }
    ~SupportFolder() { unsetenv("ZELK_DIDUZ_SUPPORT_DIR"); }
};

// Builds a book whose Data sheet holds 1 to 5 in A1:A5, beside an empty Out sheet, and saves the
// given scripts in it.
std::shared_ptr<DiduzCore::Workbook> bookWith(const std::vector<std::pair<std::string, std::string>>& scripts) {
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data", "Out"});
    for (int r = 0; r < 5; ++r) book->sheets[0]->cells().set(r, 0, DiduzCore::Cell(DiduzCore::Value::num(r + 1)));
    // The counter supplies the last digit of each script's id. The fixed part leaves room for one
    // digit, so the ids keep their form for up to nine scripts.
    int n = 0;
    for (auto& [name, code] : scripts)
        PythonScripts::save({"00000000-0000-4000-8000-00000000000" + std::to_string(++n), name, code, 1'700'000'000}, *book);
    return book;
}

}  // namespace

TEST(PythonStep, AnApprovedScriptWritesThroughTheEngineAndOthersAreRefused) {
    if (auto problem = DiduzPython::Sandbox::unavailabilityReason()) GTEST_SKIP() << *problem;
    // Declared before the trust store, so the variable is already set when approvals are recorded
    // and stays set until the store is gone.
    SupportFolder support;
    TestSupport::TempDir dir("zelk-python-step-run");
    const std::string total = "import zelk\nrows = zelk.read_range('A1:A5', diduz='Data')\nzelk.write('B2', [[sum(r[0] for r in rows)]], diduz='Out')\n";
    const std::string failing = "import zelk\nzelk.write('A1', 1)\n\n\n\n\nraise ValueError('bad')\n";
    // The first write is valid and the second is not; Out!A1 staying blank shows that the first
    // was held back too.
    const std::string missing = "import zelk\nzelk.write('A1', 1, diduz='Out')\nzelk.write('A1', 2, diduz='Nope')\n";
    DiduzPython::PythonTrust trust;
    // Approval is tied to a hash of the exact text. Changed is the approved Total script plus one
    // newline, which is enough to give another hash and get it refused.
    for (auto* code : {&total, &failing, &missing}) trust.trust(DiduzPython::codeHash(*code), "", true, "test");
    auto book = bookWith({{"Total", total}, {"Failing", failing}, {"Missing", missing}, {"Changed", total + "\n"}});

    // The step asks for total in lower case, and the script saved as Total is found.
    auto ran = run(workflow({step(K::runPython, {{"script", "total"}})}), dir.path, {}, book);
    ASSERT_EQ(ran.run.status, RunStatus::succeeded) << messages(ran.run);
    // 1 + 2 + 3 + 4 + 5, read from Data and written to Out!B2.
    EXPECT_EQ(book->sheets[1]->value(1, 1).numberValue(), 15.0);
    const auto& message = ran.run.stepResults[0].message;
    // The Python version and the elapsed time vary between machines, so the message is matched by
    // its start and its end.
    EXPECT_TRUE(message.starts_with("Ran \u201CTotal\u201D in restricted mode with Python 3.")) << message;
    EXPECT_TRUE(message.ends_with(" s); 1 range written.")) << message;

    // These cases cover a script that raises, one with an impossible write, one not approved and
    // one that does not exist. The last message lists the scripts by name, not in the order they
    // were saved.
    struct Refused {
        const char* script;
        std::string message;
    } refused[] = {
        {"Failing", "Script \u201CFailing\u201D failed: ValueError: bad (line 7)"},
        {"Missing", "The script wrote to sheet \u201CNope\u201D, which does not exist. Nothing was written."},
        {"Changed", "Script not approved: \u201CChanged\u201D has not been approved in its current form. Open Python Studio, review the "
                    "script and choose \u201CAlways trust this script\u201D; a workflow never approves a script on its own."},
        {"Other", "The workbook has no Python script named \u201COther\u201D. Scripts: Changed, Failing, Missing, Total."},
    };
    // The cases share the book of the successful run, so anything they wrote to Out would still be
    // there for the check after the loop.
    for (auto& r : refused) {
        auto result = run(workflow({step(K::runPython, {{"script", r.script}})}), dir.path, {}, book);
        EXPECT_EQ(result.run.status, RunStatus::failed) << r.script;
        EXPECT_EQ(result.run.stepResults.at(0).message, r.message);
    }
    EXPECT_TRUE(book->sheets[1]->value(0, 0).isBlank()) << "a failed or refused script writes nothing";
}
