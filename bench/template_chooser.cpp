// A template made from the chooser against opening the same workbook from its saved package, each as
// the application does it:
// - in process: making the template's untitled document as Create does once the card's preview is
//   drawn (a clone of the build the preview was drawn from), against reading the .zelksheet into a
//   document; and the same with Create before the preview, which builds the template;
// - as whole processes (offscreen), each until its window has painted: the application launched with
//   the template's id (the chooser's path from the built workbook on) against launched with the package.
// Ratio counters "ratio" and "process_ratio"; the templates: the DCF valuation, the dashboard and the
// mortgage (the largest).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "in_turns.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const char* const templates[] = {"dcf-valuation", "dashboard", "mortgage"};

// The template built in English and saved as a package, once per template.
std::string savedPackage(const DiduzTemplates::WorkbookTemplate& t, const icu::Locale& locale) {
    const std::string path = "/tmp/zelk-bench-template-" + t.id + ".zelksheet";
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    DiduzIO::WorkbookWriter::save(*t.build(locale), path, DiduzIO::FileFormat::zelksheet);
    return path;
}

void BM_CreateAgainstOpen(benchmark::State& state) {
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    const icu::Locale english("en", "US");
    const auto* t = DiduzTemplates::TemplateLibrary::find(templates[state.range(0)]);
    state.SetLabel(t->id);
    const std::string path = savedPackage(*t, english);
    Platform::MainQueue main;
    ZelkVedur::WorkbookDocument::Environment env;
    env.services.mainQueue = &main;
    // What the chooser's preview worker leaves behind once the card is drawn.
    DiduzTemplates::TemplateBuilds builds;
    builds.keep(*t, english, t->build(english));
    const bool kept = state.range(1) != 0;
    ZelkBench::inTurns(
        state, "create_ms", "open_ms",
        [&] {
            auto workbook = kept ? builds.make(*t, english) : t->build(english);
            benchmark::DoNotOptimize(ZelkVedur::WorkbookDocument::built(env, std::move(workbook), t->titleFor(english)));
        },
        [&] { benchmark::DoNotOptimize(ZelkVedur::WorkbookDocument::read(env, path)); });
}
// Second argument 1: the preview's build is kept; 0: Create before the preview.
BENCHMARK(BM_CreateAgainstOpen)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"template", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void BM_CreateAgainstOpenWindow(benchmark::State& state) {
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    const auto* t = DiduzTemplates::TemplateLibrary::find(templates[state.range(0)]);
    state.SetLabel(t->id);
    const std::string path = savedPackage(*t, icu::Locale("en", "US"));
    const std::string app = "LANG=en_US.UTF-8 QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=/tmp/zelk-bench-config "
                            "XDG_STATE_HOME=/tmp/zelk-bench-state " ZELK_VEDUR_EXE
                            " -ZELKWindowSize 1000x640 -ZELKShotDelay 0 -ZELKShot /tmp/zelk-bench-template.png ";
    ZelkBench::commandsInTurns(state, app + "-ZELKTemplate " + t->id + " 2>/dev/null", app + path + " 2>/dev/null",
                               "create_ms", "open_ms", "process_ratio");
}
BENCHMARK(BM_CreateAgainstOpenWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
