// document.exportPDF through the executor over headless workbooks: which sheets print, page-setup changes
// made on a copy only, inline data and its limit, destinations granted or refused, cancellation, and the
// registration beside the standard commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Base64.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzCommands;
using DiduzCommandsPlus::PlusCommandsHost;
namespace fs = std::filesystem;

// The print renderer, keeping what it was asked for.
struct Recorder final : DiduzAutomation::DiduzPDFRendering {
    // The recording fields are mutable because render is const in the interface. The count rises
    // before the rendering, so an attempt that throws is counted too.
    mutable int calls = 0;
    // Keeps the workbook handed to the renderer alive after the export, so a test can compare its
    // page setup with the original.
    mutable DiduzCore::WorkbookPtr copy;
    mutable std::string fileName;
    // An optional hook that runs inside render, after the request has been accepted and before any
    // PDF exists.
    std::function<void()> during;
    DiduzAutomation::RenderedPDF render(const DiduzCore::WorkbookPtr& workbook,
                                        const std::vector<std::int64_t>& sheets,
                                        const std::string& name) const override {
        ++calls;
        copy = workbook;
        fileName = name;
        if (during) during();
        // The real renderer does the work, so the tests can count pages in genuine PDF bytes.
        return AutomationPDF::PrintPDFRenderer().render(workbook, sheets, name);
    }
};

// The series reads from "Summary" while the chart is placed on "Plot", which lets that sheet have
// an object to print without a single cell.
DiduzCore::SheetObject chart() {
    DiduzCharts::ChartSpec spec;
    DiduzCharts::SeriesSpec series;
    series.values = DiduzCharts::DataRef::range("Summary", DiduzCore::RangeRef(0, 0, 3, 0));
    spec.series.push_back(series);
    return spec.sheetObject("Chart", 20, 20, 200, 120);
}

// Each sheet stands for one case: "Summary" has a small block of numbers, "Hidden" has content but
// is not visible, "Empty" has nothing, "Plot" has only a chart, and "Wide" has 30 columns and a
// fit of its own. The tests address them by these positions, so the order must stay.
struct Exporter {
    TestSupport::TempDir dir{"zelk-export-pdf"};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandRegistryPtr registry = DiduzCommandRegistry::standard();
    DiduzCore::WorkbookPtr workbook = std::make_shared<DiduzCore::Workbook>(
        std::vector<std::string>{"Summary", "Hidden", "Empty", "Plot", "Wide"});
    std::shared_ptr<HeadlessWorkbookHandle> handle;

    // The default inline limit of 8,388,608 bytes is 8 MiB, far above these small documents; the
    // limit test passes its own value.
    explicit Exporter(std::int64_t maxInline = 8'388'608) {
        for (std::int64_t r = 0; r < 4; ++r)
            for (std::int64_t c = 0; c < 3; ++c) {
                workbook->sheets[0]->cells().set(r, c, DiduzCore::Cell(DiduzCore::Value::num(double(r + c))));
                workbook->sheets[1]->cells().set(r, c, DiduzCore::Cell(DiduzCore::Value::num(1)));
            }
        for (std::int64_t c = 0; c < 30; ++c)
            workbook->sheets[4]->cells().set(0, c, DiduzCore::Cell(DiduzCore::Value::num(double(c))));
        workbook->sheets[1]->meta().isHidden = true;
        workbook->sheets[3]->meta().objects.push_back(chart());
        // A fit already set on the sheet, which the fitToWidth option must leave alone.
        workbook->sheets[4]->meta().print.fitToHeight = 2;
        // The name given here becomes the file name of exports without a path.
        handle = directory->adopt(workbook, "Quarterly");
        PlusCommandsHost host;
        host.pdfRenderer = recorder;
        host.maxInlinePDFBytes = maxInline;
        DiduzCommandsPlus::registerPlusCommands(*registry, host);
    }
    // Builds a new executor for each call over the same registry and directory, so changes made to
    // the workbook between calls are seen. Commands are all allowed, but the file policy names
    // only the temporary folder, so a refused path is the work of that policy.
    DiduzCommandResult run(JSONValue input, CancellationTokenPtr token = nullptr) const {
        auto executor = DiduzCommandExecutor::make(registry, directory, DiduzPermissionPolicy::allowAll(),
                                                   FileAccessPolicy::folders({}, {dir.path}));
        auto request = CommandRequest::of("document.exportPDF", std::move(input), CommandActor::cli(),
                                          ExecutionMode::commit, std::nullopt);
        if (token) request.cancellation = token;
        return executor->run(request);
    }
    // Catches command errors only; another exception passes through and fails the test. If the
    // export succeeds, the failure is recorded and an internal error is returned, so the caller's
    // comparisons still have an object to look at.
    DiduzCommandError failure(JSONValue input) const {
        try {
            run(std::move(input));
        } catch (const DiduzCommandError& e) {
            return e;
        }
        ADD_FAILURE() << "the export did not fail";
        return DiduzCommandError(DiduzCommandError::Code::internal, "");
    }
};

// Expects an array of strings; both dereferences rely on it.
std::vector<std::string> names(const JSONValue& array) {
    std::vector<std::string> out;
    for (const JSONValue& v : *array.arrayValue()) out.push_back(*v.stringValue());
    return out;
}

TEST(ExportPDF, PrintsVisibleSheetsWithContentOrObjectsOrTheNamedOnes) {
    Exporter s;
    const auto all = s.run(JSONValue::object()).output;
    // "Hidden" is left out although it has cells, and "Plot" is included although it has none.
    EXPECT_EQ(names(all["sheets"]), (std::vector<std::string>{"Summary", "Plot", "Wide"}));
    const auto pdf = Platform::base64Decode(*all["pdfBase64"].stringValue());
    ASSERT_TRUE(pdf);
    const std::string bytes(pdf->begin(), pdf->end());
    // The reported page count and size are checked against the decoded bytes, not just against
    // each other.
    EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(bytes), all["pages"].intValue());
    EXPECT_EQ(all["bytes"].intValue(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(all["written"], JSONValue(false));
    EXPECT_TRUE(all["path"].isNull());
    EXPECT_EQ(s.recorder->fileName, "Quarterly") << "inline exports are named after the workbook";

    const std::int64_t plotID = s.workbook->sheets[3]->id();
    // Names and numeric identifiers can be mixed. The order and the repetition are kept, and
    // naming a hidden sheet prints it; with one page per entry that makes four.
    const auto chosen =
        s.run(JSONValue::object({{"sheets", JSONValue::Array{"Summary", plotID, "Summary", "Hidden"}}}))
            .output;
    EXPECT_EQ(names(chosen["sheets"]), (std::vector<std::string>{"Summary", "Plot", "Summary", "Hidden"}));
    EXPECT_EQ(chosen["pages"].intValue(), 4);
    // A named sheet that holds nothing prints as a blank page of its own, never as an empty document.
    const auto blank = s.run(JSONValue::object({{"sheets", JSONValue::Array{"Empty"}}})).output;
    EXPECT_EQ(blank["pages"].intValue(), 1);
    EXPECT_EQ(names(blank["sheets"]), (std::vector<std::string>{"Empty"}));

    EXPECT_EQ(s.failure(JSONValue::object({{"sheets", JSONValue::Array{"Nowhere"}}})).code(),
              DiduzCommandError::Code::sheetNotFound);
    // Clears the hidden sheet as well, so no content is left anywhere. Unlike the named "Empty"
    // sheet above, an export that has to choose the sheets itself then fails.
    for (auto& sheet : s.workbook->sheets) {
        sheet->cells() = DiduzCore::CellStore();
        sheet->meta().objects.clear();
    }
    const auto empty = s.failure(JSONValue::object());
    EXPECT_EQ(empty.code(), DiduzCommandError::Code::validationFailed);
    EXPECT_EQ(empty.message(), "There is nothing to print: every sheet is empty.");
}

TEST(ExportPDF, ChangesPageSetupOnlyOnTheCopy) {
    Exporter s;
    s.run(JSONValue::object({{"sheets", JSONValue::Array{"Summary", "Wide"}},
                             {"orientation", "landscape"},
                             {"fitToWidth", true}}));
    // Must be fatal, since the following lines dereference the copy.
    ASSERT_TRUE(s.recorder->copy);
    // The copy is indexed like the original, even though only two sheets were asked for.
    const auto& summary = s.recorder->copy->sheets[0]->meta().print;
    const auto& wide = s.recorder->copy->sheets[4]->meta().print;
    EXPECT_TRUE(summary.landscape);
    EXPECT_EQ(summary.fitToWidth, 1);
    EXPECT_TRUE(wide.landscape);
    EXPECT_FALSE(wide.fitToWidth) << "a fit of its own is kept";
    EXPECT_EQ(wide.fitToHeight, 2);
    // The original must show neither the orientation nor the fit, on the exported sheets and on
    // the others.
    for (const auto& sheet : s.workbook->sheets) {
        EXPECT_FALSE(sheet->meta().print.landscape) << sheet->name();
        EXPECT_FALSE(sheet->meta().print.fitToWidth) << sheet->name();
        EXPECT_FALSE(sheet->meta().print.printArea) << sheet->name();
    }
    // This run replaces the recorder's copy, so the references taken above must not be read after
    // it. The result also shows that the earlier landscape did not carry over.
    s.run(JSONValue::object({{"sheets", JSONValue::Array{"Summary"}}, {"orientation", "portrait"}}));
    EXPECT_FALSE(s.recorder->copy->sheets[0]->meta().print.landscape);
}

TEST(ExportPDF, ReturnsInlineUpToTheLimit) {
    // Measures the document first, so the limits can be set exactly at its size and one byte
    // below. This relies on the same content producing the same number of bytes in each fixture.
    const std::int64_t size = *Exporter()
                                   .run(JSONValue::object({{"sheets", JSONValue::Array{"Summary"}}}))
                                   .output["bytes"]
                                   .intValue();
    // A limit equal to the size still passes: the bound is inclusive.
    const auto at = Exporter(size).run(JSONValue::object({{"sheets", JSONValue::Array{"Summary"}}})).output;
    EXPECT_TRUE(at["pdfBase64"].stringValue());
    const auto over =
        Exporter(size - 1).failure(JSONValue::object({{"sheets", JSONValue::Array{"Summary"}}}));
    EXPECT_EQ(over.code(), DiduzCommandError::Code::limitExceeded);
    EXPECT_EQ(over.message(), "The PDF is " + std::to_string(size) + " bytes; at most " +
                                  std::to_string(size - 1) +
                                  " are returned inline. Give \u201Cpath\u201D to write it to a file.");
    ASSERT_TRUE(over.details());
    EXPECT_EQ((*over.details())["limit"].intValue(), size - 1);
    EXPECT_EQ((*over.details())["actual"].intValue(), size);
}

TEST(ExportPDF, RefusesADocumentOverThePageLimitAndWritesNothing) {
    Exporter s;
    // With zero-based indices this is the last cell of a grid of 1,048,576 rows by 16,384 columns,
    // so one number stretches the used area of the sheet over all of it.
    s.workbook->sheets[0]->cells().set(1'048'575, 16'383, DiduzCore::Cell(DiduzCore::Value::num(1)));
    const fs::path target = s.dir.path / "Huge.pdf";
    const auto e = s.failure(JSONValue::object({{"path", target.string()}}));
    EXPECT_EQ(e.code(), DiduzCommandError::Code::limitExceeded);
    EXPECT_EQ(e.message(), "The sheets would print on more than 10,000 pages.");
    ASSERT_TRUE(e.details());
    EXPECT_EQ((*e.details())["limit"].intValue(), 10'000);
    EXPECT_FALSE(fs::exists(target));
}

TEST(ExportPDF, WritesOnlyWhereTheCallerMayAndLeavesNoPartialFile) {
    Exporter s;
    // The folder "Out" does not exist yet, so the export has to create it.
    const fs::path target = s.dir.path / "Out" / "Report.pdf";
    const auto written = s.run(JSONValue::object({{"path", target.string()}})).output;
    EXPECT_EQ(written["written"], JSONValue(true));
    EXPECT_EQ(*written["path"].stringValue(), target.string());
    // A written export leaves the inline data out altogether instead of returning it as null.
    EXPECT_FALSE(written.contains("pdfBase64"));
    EXPECT_EQ(s.recorder->fileName, "Report");
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(bytes), written["pages"].intValue());

    // Taken after the successful export, so that the comparison below shows that refused paths
    // never reach the renderer.
    const int before = s.recorder->calls;
    // One path is relative and one lies outside the granted folder. Either of the two error codes
    // is accepted for both, since the point is the refusal.
    for (const std::string& refused :
         {std::string("out/report.pdf"), std::string("/tmp/elsewhere-zelk.pdf")}) {
        const auto e = s.failure(JSONValue::object({{"path", refused}}));
        EXPECT_TRUE(e.code() == DiduzCommandError::Code::invalidInput ||
                    e.code() == DiduzCommandError::Code::fileAccessDenied)
            << refused << ": " << e.message();
    }
    EXPECT_EQ(s.recorder->calls, before) << "refused before rendering";

    // Both names lie in the granted folder, so the policy lets them through and the failure comes
    // from the file system: one target is a directory, the other a link into a folder that does
    // not exist.
    fs::create_directory(s.dir.path / "Folder.pdf");
    fs::create_symlink(s.dir.path / "missing" / "x.pdf", s.dir.path / "Dangling.pdf");
    for (const char* name : {"Folder.pdf", "Dangling.pdf"}) {
        const auto e = s.failure(JSONValue::object({{"path", (s.dir.path / name).string()}}));
        EXPECT_EQ(e.code(), DiduzCommandError::Code::ioError) << name;
        // rfind with position 0 tests for a prefix, which leaves the reason after the colon
        // unchecked.
        EXPECT_EQ(e.message().rfind("Cannot write " + (s.dir.path / name).string() + ": ", 0), 0u)
            << e.message();
    }
    // The failed attempts must neither replace the directory nor create the folder the link points
    // to.
    EXPECT_TRUE(fs::is_directory(s.dir.path / "Folder.pdf"));
    EXPECT_FALSE(fs::exists(s.dir.path / "missing"));
    std::size_t entries = 0;
    // The iterator does not descend, so "Out" counts as one entry whatever it holds.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(s.dir.path)) ++entries;
    EXPECT_EQ(entries, 3u) << "Out, Folder.pdf and the link: no temporary is left behind";
}

TEST(ExportPDF, CancellationDuringRenderingWritesNothing) {
    Exporter s;
    auto token = std::make_shared<CancellationToken>();
    // Cancels in the middle of the rendering, which nevertheless finishes and returns a complete
    // PDF; the export has to notice the cancellation between that and the writing of the file.
    s.recorder->during = [token] { token->cancel(); };
    const fs::path target = s.dir.path / "Cancelled.pdf";
    try {
        s.run(JSONValue::object({{"path", target.string()}}), token);
        FAIL() << "not cancelled";
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), DiduzCommandError::Code::cancelled);
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST(ExportPDF, DeclaresItsEffectPerInputAndRegistersOnce) {
    Exporter s;
    const auto command = s.registry->command("document.exportPDF");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->sideEffect(JSONValue::object()), CommandSideEffect::readOnly);
    // An explicit null counts like a missing path, so the export is still read-only.
    EXPECT_EQ(command->sideEffect(JSONValue::object({{"path", nullptr}})), CommandSideEffect::readOnly);
    EXPECT_EQ(command->sideEffect(JSONValue::object({{"path", "/tmp/a.pdf"}})),
              CommandSideEffect::writesFiles);
    // The scopes are the same for inline and written exports; only the declared effect tells them
    // apart.
    const ScopeSet scopes{CommandScope::workbookRead, CommandScope::exportCreate};
    EXPECT_EQ(command->requiredScopes(JSONValue::object()), scopes);
    EXPECT_EQ(command->requiredScopes(JSONValue::object({{"path", "/tmp/a.pdf"}})), scopes);
    // The fixture has already registered these commands, so a second registration in the same
    // registry must throw, even with a default host.
    EXPECT_THROW(DiduzCommandsPlus::registerPlusCommands(*s.registry, PlusCommandsHost()), DiduzCommandError);
}

}  // namespace
