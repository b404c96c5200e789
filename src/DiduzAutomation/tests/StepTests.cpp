/*
 * Runs complete workflows through the engine and checks what they leave behind: step messages,
 * cell values and written files. A test builds steps, joins them into a workflow and runs it in a
 * temporary folder; the result holds the run's record and its workbook. Steps pass data on through
 * sheets, charts and datasets found by name, so their order in a workflow matters. Many messages
 * are compared word for word, which makes their wording part of what is tested. Sheet positions
 * given to the cell helper count from zero.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "EngineFixture.hpp"

using namespace EngineFixture;
using K = StepKind;
using TestSupport::TempDir;

namespace {

// Returns the value as text, so numbers are compared as strings such as 17. The sheet must exist,
// as the lookup result is used without a check.
std::string cell(const DiduzCore::WorkbookPtr& book, const std::string& sheet, std::int64_t row, std::int64_t col) {
    return book->sheet(sheet)->value(row, col).description();
}

// Puts a CSV file from the fixtures on the sheet Data. Its header lands in row 0, so records start
// at row 1.
WorkflowStep importSales(const std::string& file = "file10.csv") {
    return step(K::importFile, {{"path", (fixtures / "sales" / file).string()}, {"diduz", "Data"}});
}

}  // namespace

TEST(WorkflowStepsTest, CleanDataTrimsParsesAndRemovesRows) {
    TempDir dir("zelk-clean");
    const auto result = run(workflow({importSales(), step(K::cleanRange, {{"range", "Data!*"}, {"parseNumbers", true}, {"removeDuplicates", true}})}),
                            dir.path);
    ASSERT_EQ(result.run.status, RunStatus::succeeded) << messages(result.run);
    // The empty row goes although the step did not ask for it: removing empty rows is on unless it
    // is switched off.
    EXPECT_EQ(result.run.stepResults[1].message, "7 cells changed, 1 empty row removed, 1 duplicate removed.");
    EXPECT_EQ(cell(result.workbook, "Data", 1, 0), "fruit");
    EXPECT_EQ(cell(result.workbook, "Data", 2, 0), "bread");
    // Two rows were removed and the rest moved up, which leaves row 3 blank.
    EXPECT_EQ(cell(result.workbook, "Data", 3, 0), "");
    EXPECT_EQ(result.run.stepResults[1].outputs[1].value, "2");

    // Blanks take the value above them (the empty row is kept here), or a constant read as typed input.
    const auto previous = run(workflow({importSales(), step(K::cleanRange, {{"range", "Data!*"}, {"fillMissing", "previous"}, {"removeEmptyRows", false}})}),
                              dir.path);
    ASSERT_EQ(previous.run.status, RunStatus::succeeded) << messages(previous.run);
    EXPECT_EQ(cell(previous.workbook, "Data", 3, 0), "fruit");
    EXPECT_EQ(cell(previous.workbook, "Data", 3, 1), "1");
    const auto constant = run(workflow({importSales(), step(K::cleanRange, {{"range", "Data!*"}, {"fillMissing", "constant"}, {"fillValue", "=A1"},
                                                                            {"removeEmptyRows", false}})}),
                              dir.path);
    // The cell holds the text =A1 and not a formula; if it were evaluated, it would show the
    // content of A1.
    EXPECT_EQ(cell(constant.workbook, "Data", 3, 2), "=A1");
}

TEST(WorkflowStepsTest, StepRectanglesAndChartExportsAreBounded) {
    TempDir dir("zelk-bounds");
    // From B2 to the last cell there are 16383 columns and 1048575 rows, or 17178804225 cells.
    // That is more than 32 bits can count, so the size has to be computed in a wider type for the
    // limit to work.
    const auto fill = run(workflow({step(K::newWorkbook), step(K::setFormulaRange, {{"range", "B2:XFD1048576"}, {"formula", "=1"}})}), dir.path);
    EXPECT_EQ(fill.run.message, "Step 2 \u201CFill formula\u201D failed: Sheet1!B2:XFD1048576 has 17178804225 cells; a step works on at most 2000000 cells.");

    // Creating the oversized chart succeeds and the export is what gets refused. A height of 4000
    // at scale 8 already asks for 32000, past the 16384 allowed for a side. The export also finds
    // Big under the name big.
    const auto chart = run(workflow({importSales("file1.csv"),
                                     step(K::createChart, {{"range", "Data!B1:B4"}, {"kind", "column"}, {"name", "Big"}, {"width", 1e9}, {"height", 4000}}),
                                     step(K::exportChart, {{"chart", "big"}, {"path", "big.png"}, {"scale", 8}})}),
                           dir.path);
    EXPECT_EQ(chart.run.status, RunStatus::failed);
    EXPECT_NE(chart.run.message.find("at most 16384 a side and 64 megapixels"), std::string::npos) << chart.run.message;
    EXPECT_NE(chart.run.stepResults[1].message.find("on sheet Data"), std::string::npos);
    // The refusal must not leave a partial image in the folder.
    EXPECT_FALSE(fs::exists(dir / "big.png"));

    // With size and format left out, the chart is 480 by 300 points and exported as png.
    const auto small = run(workflow({importSales("file1.csv"), step(K::createChart, {{"range", "Data!A1:B4"}, {"name", "C"}}),
                                     step(K::exportChart, {{"chart", "C"}, {"path", "c.png"}})}),
                           dir.path);
    EXPECT_EQ(small.run.status, RunStatus::succeeded) << messages(small.run);
    EXPECT_EQ(small.run.stepResults[2].message, "Exported chart \u201CC\u201D as png (480 \u00D7 300 pt).");
    EXPECT_TRUE(fs::exists(dir / "c.png"));
}

TEST(WorkflowStepsTest, SortChecksMergesAndProtectionFirst) {
    TempDir dir("zelk-sort");
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    // The runs below work on this same book, so the reference sees their effect directly.
    auto& sheet = *book->sheets[0];
    for (int r = 0; r < 4; ++r) sheet.cells().set(r, 0, DiduzCore::Cell(DiduzCore::Value::num(4 - r)));
    // Merges A2:A3, inside the range to be sorted.
    sheet.meta().merges.push_back(DiduzCore::RangeRef(1, 0, 2, 0));
    const auto merged = run(workflow({step(K::sort, {{"range", "S!A1:A4"}, {"keys", JSONValue::strings({"A"})}, {"hasHeader", false}})}),
                            dir.path, {}, book);
    EXPECT_EQ(merged.run.status, RunStatus::failed);
    EXPECT_NE(merged.run.message.find("merged"), std::string::npos) << merged.run.message;
    // The column starts as 4, 3, 2, 1, so a 4 in A1 shows that the refused sort moved nothing.
    EXPECT_EQ(sheet.value(0, 0).description(), "4");

    // The merge is removed before protection is switched on, so the next failure can come from
    // protection and not from the merge.
    sheet.meta().merges.clear();
    sheet.meta().isProtected = true;
    const auto locked = run(workflow({step(K::sort, {{"range", "S!A1:A4"}, {"keys", JSONValue::strings({"1"})}, {"hasHeader", false}})}),
                            dir.path, {}, book);
    EXPECT_EQ(locked.run.status, RunStatus::failed) << messages(locked.run);
    sheet.meta().isProtected = false;
    // With both obstacles gone the sort goes through. There is no header, so A1 is sorted as well
    // and ends up with the smallest value, 1.
    const auto sorted = run(workflow({step(K::sort, {{"range", "S!A1:A4"}, {"keys", JSONValue::strings({"A asc"})}, {"hasHeader", false}})}),
                            dir.path, {}, book);
    ASSERT_EQ(sorted.run.status, RunStatus::succeeded) << messages(sorted.run);
    EXPECT_EQ(sheet.value(0, 0).description(), "1");
}

TEST(WorkflowStepsTest, ValidateReportsEveryProblemAsAnIssue) {
    TempDir dir("zelk-validate");
    // A1 holds an error, B1:B2 are empty and 1=2 is false. The step never names A1, so looking for
    // error values is part of validation even when it is not asked for.
    const auto result = run(workflow({step(K::newWorkbook), step(K::setCell, {{"cell", "A1"}, {"input", "=1/0"}}),
                                      step(K::validate, {{"requiredCells", JSONValue::strings({"B1:B2"})},
                                                         {"mustBeTrue", JSONValue::strings({"=1=2"})}})}),
                            dir.path);
    ASSERT_EQ(result.run.status, RunStatus::failed);
    const StepResult& r = result.run.stepResults.back();
    // The message gives the number of problems and the first of them, with an ellipsis for the
    // rest; the full list is in issues. Both empty cells of B1:B2 belong to one problem, hence 3
    // and not 4.
    EXPECT_EQ(r.message, "Validation failed: 3 problems. Sheet1!A1 holds #DIV/0! \u2026");
    EXPECT_EQ(r.issues, (std::vector<std::string>{"Sheet1!A1 holds #DIV/0!", "Required cells empty in Sheet1!B1:B2: B1, B2",
                                                   "=1=2 is FALSE, expected TRUE"}));
}

TEST(WorkflowTemplatesRunTest, TheFourTemplatesRunEndToEnd) {
    TempDir dir("zelk-templates");
    const fs::path source = fixtures / "sales/file1.csv";
    const auto report = run(WorkflowTemplates::csvReport(), dir.path, {{"source", source.string()}, {"output", (dir / "report.pdf").string()}});
    ASSERT_EQ(report.run.status, RunStatus::succeeded) << messages(report.run);
    EXPECT_GE(PDFFacts::pageCount(TestSupport::readText(dir / "report.pdf")), 1);
    // The template puts its totals by category on Summary, with the heading in row 0 and fruit
    // first.
    EXPECT_EQ(cell(report.workbook, "Summary", 1, 0), "fruit");
    EXPECT_EQ(cell(report.workbook, "Summary", 1, 1), "17");

    // Two transactions fall in January and one in February, so the period 2024-01 has rows both to
    // keep and to leave out.
    TestSupport::writeText(dir / "tx.csv", "date,category,amount\n2024-01-03,rent,100\n2024-01-09,food,30\n2024-02-01,food,5\n");
    const auto monthly = run(WorkflowTemplates::monthlyReport(), dir.path,
                             {{"data", (dir / "tx.csv").string()}, {"period", "2024-01"}, {"outputFolder", dir.path.string()}});
    ASSERT_EQ(monthly.run.status, RunStatus::succeeded) << messages(monthly.run);
    // The period becomes part of both file names.
    EXPECT_TRUE(fs::exists(dir / "report-2024-01.pdf"));
    EXPECT_TRUE(fs::exists(dir / "report-2024-01.xlsx"));
    // A quote in the period is a value like any other: no rows, no injected condition.
    const auto quoted = run(WorkflowTemplates::monthlyReport(), dir.path,
                            {{"data", (dir / "tx.csv").string()}, {"period", "2024-01' OR '1'='1"}, {"outputFolder", dir.path.string()}});
    EXPECT_EQ(quoted.run.status, RunStatus::failed);
    // If the quote ended the text early, the condition '1'='1' would hold for every row and all
    // three transactions would be written. No row has the whole string as its period, so none is.
    EXPECT_NE(messages(quoted.run).find("Wrote 0 rows"), std::string::npos) << messages(quoted.run);

    // Its converted files go to the xlsx folder, and the refresh below opens file1.xlsx from
    // there, so the batch has to run first.
    const auto batch = run(WorkflowTemplates::batchConvert(), dir.path,
                           {{"folder", (fixtures / "sales").string()}, {"outputFolder", (dir / "xlsx").string()}});
    ASSERT_EQ(batch.run.status, RunStatus::succeeded) << messages(batch.run);
    EXPECT_EQ(batch.run.outputFiles().size(), 3u);

    const auto refresh = run(WorkflowTemplates::refreshWorkbook(), dir.path,
                             {{"file", (dir / "xlsx/file1.xlsx").string()}, {"data", (fixtures / "sales/file2.csv").string()},
                              {"output", (dir / "refreshed.xlsx").string()}});
    ASSERT_EQ(refresh.run.status, RunStatus::succeeded) << messages(refresh.run);
    EXPECT_TRUE(fs::exists(dir / "refreshed.xlsx"));
}

TEST(WorkflowStepsTest, AnExportedChartLooksAsCommitted) {
    const std::string fonts = "/usr/share/fonts/truetype/liberation2";
    // Text is drawn with whatever fonts are installed. Without this fixed set the image would
    // differ between machines, so the comparison is skipped.
    if (!fs::exists(fonts) || !DiduzCharts::PangoTextMeasurer::pinFonts(fonts)) GTEST_SKIP() << "no Liberation fonts";
    TempDir dir("zelk-chart-golden");
    // The pivot names no target and writes to Summary, where the chart picks it up. Grand totals
    // are off so that the total does not become another column in the chart.
    const auto result = run(workflow({importSales("file1.csv"),
                                      step(K::createPivot, {{"range", "Data!*"}, {"rows", JSONValue::strings({"category"})},
                                                            {"values", JSONValue::strings({"sum(amount)"})}, {"grandTotals", false}}),
                                      step(K::createChart, {{"range", "Summary!*"}, {"kind", "column"}, {"title", "Amount by category"},
                                                            {"name", "Report chart"}, {"width", 360}, {"height", 220}}),
                                      step(K::exportChart, {{"chart", "Report chart"}, {"path", "chart.png"}, {"scale", 1}})}),
                            dir.path);
    ASSERT_EQ(result.run.status, RunStatus::succeeded) << messages(result.run);
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir / "chart.png").c_str());
    // Cairo reports a missing or damaged file through the surface's status and not with a null
    // pointer, so the status is checked before the image is compared.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    // The variable counts as set with any value, even an empty one. The result is empty when the
    // images agree and otherwise describes the difference.
    const auto problem = DiduzUI::checkGolden(image, fixtures / "workflow-chart.png", std::getenv("ZELK_UPDATE_GOLDEN") != nullptr);
    EXPECT_FALSE(problem) << problem.value_or("");
    cairo_surface_destroy(image);
}

TEST(WorkflowStepsTest, SheetDataAndRecalculationStepsReportWhatTheyDid) {
    TempDir dir("zelk-more-steps");
    DiduzData::Transform::TransformPipeline pipeline;
    pipeline.id = Platform::Uuid::random();
    pipeline.name = "First two";
    pipeline.source = DiduzData::Transform::DatasetSource{"sales"};
    pipeline.steps.push_back(DiduzData::Transform::Steps::Limit{2});
    // The step takes the pipeline as a JSON value among its parameters, so the pipeline is encoded
    // first.
    const JSONValue inlinePipeline = JSONValue::fromJSON(DiduzData::Transform::JSON::encode(pipeline));
    // The last step asks for a script the workbook does not have. Under the continue policy that
    // failure is recorded and the run ends as completed with errors, so all nine messages can be
    // checked. The dataset sales has to be loaded before the transform reads it, and Top has to be
    // written before it is renamed.
    const auto result = run(
        workflow({importSales("file1.csv"),
                  step(K::setFormulaRange, {{"range", "Data!D2:D4"}, {"formula", "=B2*2"}}),
                  step(K::recalculate, {{"failOnErrors", true}}),
                  step(K::rangeToDataset, {{"range", "Data!A1:C4"}, {"name", "sales"}}),
                  step(K::runTransform, {{"pipeline", inlinePipeline}, {"output", O{{"kind", "diduz"}, {"diduz", "Top"}, {"cell", "$B$2"}}}}),
                  step(K::renameSheet, {{"from", "top"}, {"to", "Best"}}),
                  step(K::addSheet, {{"name", "Spare"}}),
                  step(K::deleteSheet, {{"name", "spare"}}),
                  step(K::runPython, {{"script", "clean"}})},
                 {}, ErrorPolicy::continue_),
        dir.path);
    ASSERT_EQ(result.run.status, RunStatus::completedWithErrors) << messages(result.run);
    // The import counts the header, giving 4 rows, while the dataset takes it as column names and
    // has 3. The transform reports 2 rows of data but fills Top!B2:D4, three rows with the
    // heading. Renaming reports the sheet's own spelling, Top, while deleting repeats the spelling
    // it was given, spare.
    const std::vector<std::string> expected = {
        "Imported 4 rows \u00D7 3 columns (12 cells) from file1.csv.",
        "Wrote 3 formulas in Data!D2:D4.",
        "Recalculated 3 formulas.",
        "Loaded Data!A1:C4 as dataset sales: 3 rows \u00D7 3 columns.",
        "First two (1 step): Wrote 2 rows \u00D7 3 columns to Top!B2:D4.",
        "Renamed Top to Best.",
        "Added sheet Spare.",
        "Deleted sheet spare.",
        "The workbook has no Python script named \u201Cclean\u201D."};
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(result.run.stepResults.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(result.run.stepResults[i].message, expected[i]);
    EXPECT_EQ(cell(result.workbook, "Data", 3, 3), "14");  // the fill's references follow their cells
    // The block starts at B2 with its heading, so B4 is the category of the second record.
    EXPECT_EQ(cell(result.workbook, "Best", 3, 1), "veg");
}

// Each written file is labelled with what it holds: the export's format, the chart's image format, or a
// Zelk Vedur document for Save workbook.
TEST(WorkflowStepsTest, WrittenFilesAreLabelledWithTheirFormat) {
    TempDir dir("zelk-output-labels");
    // The file out.data is exported with an explicit format, which wins over its ending; the two
    // exports before it give none and are labelled by their endings.
    const auto result = run(
        workflow({importSales("file1.csv"),
                  step(K::createChart, {{"range", "Data!A1:B4"}, {"kind", "column"}, {"name", "C"}}),
                  step(K::exportFile, {{"path", "out.xlsx"}}), step(K::exportFile, {{"path", "out.csv"}}),
                  step(K::exportFile, {{"path", "out.data"}, {"format", "tsv"}}),
                  step(K::exportChart, {{"chart", "C"}, {"path", "c.png"}, {"format", "png"}, {"scale", 1}}),
                  step(K::exportChart, {{"chart", "C"}, {"path", "c.pdf"}, {"format", "pdf"}}),
                  step(K::exportChart, {{"chart", "C"}, {"path", "c.svg"}, {"format", "svg"}}),
                  step(K::saveWorkbook, {{"path", "book.zelksheet"}}),
                  step(K::exportPDF, {{"path", "book.pdf"}})}),
        dir.path);
    ASSERT_EQ(result.run.status, RunStatus::succeeded) << messages(result.run);
    // The step numbers are positions in stepResults, counted from zero. The import and the chart
    // creation come first, so the exports begin at 2.
    const struct {
        std::size_t step;
        std::vector<std::pair<std::string, std::string>> outputs;  // label, file name or value
    } cases[] = {
        {2, {{"XLSX", "out.xlsx"}}},
        {3, {{"CSV", "out.csv"}}},
        {4, {{"TSV", "out.data"}}},
        {5, {{"PNG", "c.png"}}},
        {6, {{"PDF", "c.pdf"}}},
        {7, {{"SVG", "c.svg"}}},
        {8, {{"Zelk Vedur", "book.zelksheet"}}},
        {9, {{"PDF", "book.pdf"}, {"Pages", "1"}}},
    };
    // The label lists are compared whole, so an output too many fails as surely as a wrong label.
    // Files are reduced to their names because the temporary folder differs from run to run; other
    // outputs, such as the page count, are compared by value.
    for (const auto& c : cases) {
        const auto& outputs = result.run.stepResults[c.step].outputs;
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& o : outputs)
            seen.emplace_back(
                o.label, o.kind == StepOutput::Kind::file ? fs::path(o.value).filename().string() : o.value);
        EXPECT_EQ(seen, c.outputs) << result.run.stepResults[c.step].message;
    }
}

// A dataset is found by its name in any letter case, as the check before the run compares dataset names:
// by the pivot table step and by a transform that reads it.
TEST(WorkflowStepsTest, DatasetsAreFoundWhateverTheLetterCase) {
    TempDir dir("zelk-dataset-case");
    DiduzData::Transform::TransformPipeline pipeline;
    pipeline.id = Platform::Uuid::random();
    pipeline.name = "All";
    // Each call changes the source of the shared pipeline and encodes it at once, so a step built
    // earlier keeps the name it was given.
    const auto readBy = [&](const std::string& name) {
        pipeline.source = DiduzData::Transform::DatasetSource{name};
        return step(K::runTransform,
                    {{"pipeline", JSONValue::fromJSON(DiduzData::Transform::JSON::encode(pipeline))},
                     {"output", O{{"kind", "diduz"}, {"diduz", "T"}, {"cell", "A1"}}}});
    };
    // Reads its rows from a dataset instead of a range, and names the sheet P so that its output
    // stays apart from the transform's sheet T.
    const auto pivotOf = [](const std::string& name) {
        return step(K::createPivot, {{"source", "dataset"},
                                     {"dataset", name},
                                     {"rows", JSONValue::strings({"category"})},
                                     {"values", JSONValue::strings({"sum(amount)"})},
                                     {"diduz", "P"},
                                     {"cell", "A1"}});
    };
    // The pairs include an exact match and differences in both directions, so lowering the case of
    // just one side would not be enough.
    const struct {
        std::string stored, asked;
    } cases[] = {{"sales", "sales"}, {"sales", "Sales"}, {"Sales", "SALES"}, {"Sales", "sales"}};
    for (const auto& c : cases) {
        const auto result =
            run(workflow({step(K::newWorkbook),
                          step(K::importDataset,
                               {{"path", (fixtures / "sales/file1.csv").string()}, {"name", c.stored}}),
                          pivotOf(c.asked), readBy(c.asked)}),
                dir.path);
        ASSERT_EQ(result.run.status, RunStatus::succeeded) << c.stored << " / " << c.asked << "\n"
                                                           << messages(result.run);
        EXPECT_EQ(cell(result.workbook, "P", 1, 0), "fruit") << c.asked;
        EXPECT_EQ(cell(result.workbook, "P", 1, 1), "17") << c.asked;
        // The transform has no steps, so T holds the whole dataset: the heading in row 0 and the
        // third record in row 3.
        EXPECT_EQ(cell(result.workbook, "T", 3, 2), "north") << c.asked;
    }
    // A name no dataset has in any case still fails with the data engine's own message.
    const auto missing = run(
        workflow(
            {step(K::newWorkbook),
             step(K::importDataset, {{"path", (fixtures / "sales/file1.csv").string()}, {"name", "sales"}}),
             readBy("sale")}),
        dir.path);
    EXPECT_EQ(missing.run.status, RunStatus::failed);
    // The name asked for is the start of sales, so this also shows that ignoring case does not
    // extend to matching part of a name.
    EXPECT_EQ(missing.run.stepResults.back().message, "Dataset \u201Csale\u201D does not exist.")
        << messages(missing.run);
}
