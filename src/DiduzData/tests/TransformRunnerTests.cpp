/*
 * Runs pipelines against a real engine and workbook, covering storage in workbook attachments,
 * preview, full run, refresh, export, file and range sources, and writing results to a sheet. The
 * fixture gives each test a fresh folder, an engine holding a three-row sales table, and a
 * one-sheet workbook with its calculator. Within a test the order matters, since refresh replaces
 * sales and later calls see the new rows.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using namespace DiduzData::Transform;
using namespace DiduzData::Transform::Steps;

namespace {

// Member order matters: open() builds its path from folder, and calc is constructed from book.
// Destruction runs in reverse, so the fixture lets go of the engine before the folder goes away.
class TransformRunnerTest : public ::testing::Test {
  protected:
    DiduzDataTests::TempFolder folder;
    std::shared_ptr<DataEngine> engine = open();
    DiduzCore::WorkbookPtr book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    DiduzCore::CalcEngine calc{book, DiduzCore::FunctionRegistry::standard(), false};

    std::shared_ptr<DataEngine> open() {
        DataEngineOptions o;
        o.tempDirectory = folder / "root";
        o.threads = 2;
        auto e = DataEngine::open(std::nullopt, o);
        e->createTable("sales", "SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(n, s)");
        return e;
    }
    // A random id per call makes pipelines with equal names separate entries in the store.
    static TransformPipeline pipeline(std::string name, TransformSource source, std::vector<TransformStep> steps = {}) {
        return {Platform::Uuid::random(), std::move(name), std::move(source), std::move(steps)};
    }
};

// Turns a DataError into its text so that messages can be compared directly. Other exception types
// pass through and fail the test, and a call that does not throw yields "no error", which matches
// none of the expected messages.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.message();
    }
    return "no error";
}

}  // namespace

TEST_F(TransformRunnerTest, StoreKeepsOneAttachmentPerPipeline) {
    auto a = pipeline("b", DatasetSource{"sales"});
    TransformStore::save(a, *book);
    // Saving again under the same id must overwrite: b appears once in the names below, and load
    // returns the version with the limit step.
    a.steps.push_back(Limit{1});
    TransformStore::save(a, *book);
    TransformStore::save(pipeline("A", DatasetSource{"sales"}), *book);
    TransformStore::save(pipeline("a", DatasetSource{"sales"}), *book);
    // Unparsable JSON under the transforms prefix is skipped when listing, and entries under
    // another prefix are not considered, so neither one stops the other pipelines from loading.
    book->attachments["transforms/broken.json"] = {'{'};
    book->attachments["other/x.json"] = {'{', '}'};
    EXPECT_EQ(book->attachments.count(TransformStore::key(a.id)), 1u);
    EXPECT_EQ(TransformStore::load(a.id, *book), a);
    std::vector<std::string> names;
    for (const auto& p : TransformStore::all(*book)) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));
    TransformStore::remove(a.id, *book);
    EXPECT_EQ(TransformStore::load(a.id, *book), std::nullopt);
    EXPECT_TRUE(TransformStore::key(a.id).starts_with("transforms/"));
}

TEST_F(TransformRunnerTest, PreviewRunAndRefreshIntoItsOwnSource) {
    const auto p = pipeline("p", DatasetSource{"sales"}, {Filter{{FilterGroup::Mode::all, {{"n", CompareOp::greater, {DataValue::integer(1)}, false}}}}});
    // The filter n > 1 keeps rows 2 and 3; skipping one row leaves a single row, although up to 5
    // were asked for.
    EXPECT_EQ(TransformRunner::preview(p, std::nullopt, 1, 5, *engine).rowCount, 1u);
    EXPECT_EQ(TransformRunner::preview(p, std::nullopt, -3, 0, *engine).rowCount, 0u);
    // The second argument is the number of steps to apply: 0 shows the source itself, so the
    // filter is not used and 3 rows return.
    EXPECT_EQ(TransformRunner::preview(p, 0, 0, 10, *engine).rowCount, 3u);
    EXPECT_EQ(TransformRunner::run(p, *engine).rowCount, 2u);
    // The result replaces the pipeline's own source only once it has been read in full.
    EXPECT_EQ(TransformRunner::refresh(p, "sales", *engine).rowCount, 2);
    EXPECT_EQ(engine->rowCount("sales"), 2);
    // The export reads the refreshed table, whose two rows both pass the same filter again.
    EXPECT_EQ(TransformRunner::exportResult(p, folder / "out.csv", ExportFormat::csv, {}, *engine), 2);
}

TEST_F(TransformRunnerTest, FileSourcesNeedAGrantAndALocalRegularFile) {
    const auto csv = folder.write("in.csv", "x\n1\n2\n");
    const auto p = pipeline("files", FileSource{"file://" + csv.string(), std::nullopt, {}}, {});
    EXPECT_TRUE(messageOf([&] { TransformRunner::run(p, *engine); }).starts_with("Reading "));
    // Matches this one path exactly, so the folder and the remote address below are not granted;
    // their errors still speak of a non-local file, not of a missing grant.
    const auto grant = [&](const std::filesystem::path& path) { return path == csv; };
    EXPECT_EQ(TransformRunner::run(p, *engine, nullptr, std::nullopt, grant).rowCount, 2u);
    EXPECT_FALSE(engine->datasets().size() > 1);  // the source relation is internal
    const auto remote = pipeline("remote", FileSource{"https://example.invalid/x.csv", std::nullopt, {}}, {});
    EXPECT_EQ(messageOf([&] { TransformRunner::loadSource(remote, *engine, nullptr, grant); }),
              "The source of \u201Cremote\u201D is not a local file: https://example.invalid/x.csv");
    const auto folderSource = pipeline("dir", FileSource{"file://" + folder.path().string(), std::nullopt, {}}, {});
    EXPECT_TRUE(messageOf([&] { TransformRunner::loadSource(folderSource, *engine, nullptr, grant); }).find("not a local file") !=
                std::string::npos);
}

TEST_F(TransformRunnerTest, RangeSourcesReadTheirSheetAndWriteBack) {
    calc.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::text("v")));
    calc.set(0, 1, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(4)));
    calc.set(0, 2, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(6)));
    const auto p = pipeline("sheet", RangeSource{book->sheets[0]->id(), DiduzCore::RangeRef(0, 0, 2, 0), true, {}},
                            {GroupBy{{}, {{AggregateFunction::sum, "v", "total"}}}});
    // Without a workbook passed to run, the range cannot be resolved and is reported as a missing
    // worksheet.
    EXPECT_EQ(messageOf([&] { TransformRunner::run(p, *engine); }), "The source worksheet of \u201Csheet\u201D no longer exists.");
    const auto written = TransformRunner::materialize(p, *engine, calc, 0, DiduzCore::CellRef(0, 3), true);
    // Grouping without keys gives one row, 4 + 6 = 10. With the header above it, the result fills
    // rows 0 to 1 of column 3.
    EXPECT_EQ(written, DiduzCore::RangeRef(0, 3, 1, 3));
    EXPECT_EQ(calc.value(0, 1, 3).asNumber(), 10);
}
