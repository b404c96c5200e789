// Pictures of the audit feature's panes in the real window on an X server of its own, compared with
// committed pictures (ZELK_UPDATE_GOLDENS=1 writes them anew): the auditor with findings of every severity,
// the compact findings bar, a dependency graph of about forty cells with a cycle, the formula pane on a
// nested formula and the Named Ranges dialog with a dozen names. Skipped where Xvfb is missing.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WindowShotHarness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace DiduzCore;

fs::path scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("zelk-audit-shots-" + std::to_string(::getpid()));
        fs::create_directories(d / "config");
        return d;
    }();
    return dir;
}

struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch(), ignored);
    }
};
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

// A small model with an error, a cycle, an inconsistent row, a volatile cell, a nested formula, a dozen
// names and, on a second sheet, a formula that reads twelve cells that each read two more.
fs::path auditWorkbook() {
    static const fs::path file = [] {
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        Platform::MainQueue main;
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        auto session = DiduzUI::WorkbookSession::create(
            std::make_shared<Workbook>(std::vector<std::string>{"Model", "Chain"}), false, "en_US", services);
        session->perform("Fixture", DiduzUI::MutationOrigin::interface, [&](CalcEngine& e) {
            auto put = [&](std::int64_t sheet, const std::string& a1, const std::string& text) {
                const auto c = CellRef::fromA1(a1).value();
                e.setInput(sheet, c.row, c.col, text, session->parser());
            };
            const char* regions[] = {"North", "South", "East", "West", "Central", "Online"};
            put(0, "A1", "Region");
            put(0, "B1", "Q1");
            put(0, "C1", "Q2");
            put(0, "D1", "Total");
            put(0, "E1", "Share");
            put(0, "F1", "Growth");
            for (int r = 2; r <= 7; ++r) {
                const std::string n = std::to_string(r);
                put(0, "A" + n, regions[r - 2]);
                put(0, "B" + n, std::to_string(900 + 137 * r));
                put(0, "C" + n, std::to_string(1000 + 91 * r));
                put(0, "D" + n, r == 5 ? "=B5+C5+250" : "=B" + n + "+C" + n);
                put(0, "E" + n, "=D" + n + "/D$9");
                put(0, "F" + n, r == 4 ? "=C4/(B4-B4)" : "=C" + n + "/B" + n + "-1");
            }
            put(0, "A9", "Total");
            put(0, "B9", "=SUM(B2:B7)");
            put(0, "C9", "=SUM(C2:C7)");
            put(0, "D9", "=SUM(D2:D7)");
            put(0, "G2", "=G3+1");
            put(0, "G3", "=G2*2");
            put(0, "H2", "=INDIRECT(\"B2\")");  // volatile, with a value that stays put
            put(0, "I2", "=IF(SUM(B2:C2)>1500,ROUND(AVERAGE(B2:C2)*1.1,2),MAX(B2,C2))");
            const std::pair<const char*, const char*> names[] = {
                {"Revenue_Q1", "Model!$B$2:$B$7"}, {"Revenue_Q2", "Model!$C$2:$C$7"}, {"Totals", "Model!$D$2:$D$7"},
                {"Shares", "Model!$E$2:$E$7"},     {"Regions", "Model!$A$2:$A$7"},    {"GrandTotal", "Model!$D$9"},
                {"TaxRate", "0.2"},                {"Discount", "5%"},                {"Half", "1/2"},
                {"Label", "\"Quarter\""},          {"Missing", "#REF!"},              {"Growth", "Model!$F$2:$F$7"},
            };
            for (const auto& [n, f] : names) e.setDefinedName(DefinedName(n, f));
            std::string sum = "=";
            for (int i = 1; i <= 12; ++i) {
                const std::string n = std::to_string(i);
                put(1, "A" + n, std::to_string(i * 10));
                put(1, "B" + n, "=A" + n + "*2+C" + n);
                put(1, "C" + n, i == 1 ? "=D1/100" : std::to_string(i));
                sum += (i > 1 ? "+B" : "B") + n;
            }
            put(1, "D1", sum);
            put(1, "D2", "=D1*2");
        });
        session->recalculateAndWait(true);
        const fs::path out = scratch() / "audit.zelksheet";
        DiduzIO::WorkbookWriter::save(session->workbook(), out, DiduzIO::FileFormat::zelksheet);
        return out;
    }();
    return file;
}

using WindowShots::Shot;

const std::string window = " -ZELKWindowSize 1280x800 -ZELKShotDelay 2.5";

const Shot shots[] = {
    {"audit-auditor", "-ZELKAction audit.run" + window},
    {"audit-findings-compact", "-ZELKBottom audit-findings -ZELKAction audit.run,view.backToDiduz" + window},
    {"audit-dependencies", "-ZELKDiduz Chain --select D1 -ZELKStudio dependencies" + window},
    {"audit-formula", "--select I2 -ZELKPane formula" + window},
    {"audit-names", "--select B2:B7 -ZELKAction audit.names -ZELKShotWindow dialog" + window},
};

class AuditShot : public ::testing::TestWithParam<Shot> {};

TEST_P(AuditShot, MatchesTheCommittedPicture) {
    if (!WindowShots::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    // The run's duration ("in 2 ms") is the only text that may differ between two runs.
    WindowShots::expectMatchesCommitted(GetParam(), auditWorkbook(), scratch());
}

INSTANTIATE_TEST_SUITE_P(Audit, AuditShot, ::testing::ValuesIn(shots), WindowShots::testName);

}  // namespace
