// Python Studio's editor, in turns:
// - tokenizing a 200 KB formatted string full of unmatched braces against a 200 KB ordinary script;
// - one keystroke in the editor on a 10,000-line script (re-tokenize, recolour, decorations) against a
//   bare tokenize of the same text.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextCursor>

#include "FeaturePython/PythonTokenizer.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "Platform/Text/Unicode.hpp"
#include "in_turns.hpp"

namespace {

using FeaturePython::PythonTokenizer::tokenize;

// A script of ordinary code: definitions, calls, strings, f-strings, numbers and comments.
std::string ordinaryScript(std::size_t lines) {
    static const char* block[] = {
        "import zelk",
        "@cache",
        "def total(rows, column=2):  # sums one column",
        "    values = [float(r[column]) for r in rows if r[column] is not None]",
        "    return sum(values) / max(len(values), 1) * 1.5e3",
        "sheet = zelk.diduz('Sales')",
        "print(f'{sheet.name}: {total(sheet.range(\"A1:C20\").values):.2f} units')",
        "",
    };
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) (out += block[i % 8]) += '\n';
    return out;
}

void BM_AdversarialFStringVsOrdinaryScript(benchmark::State& state) {
    std::u16string adversarial = u"f\"\"\"";
    while (adversarial.size() < 200 * 1024) adversarial += u"{ ";
    std::u16string ordinary = Platform::toUTF16(ordinaryScript(4000));
    ordinary.resize(200 * 1024);
    ZelkBench::inTurns(state, "adversarial_ms", "ordinary_ms", [&] { benchmark::DoNotOptimize(tokenize(adversarial)); },
                       [&] { benchmark::DoNotOptimize(tokenize(ordinary)); });
}
BENCHMARK(BM_AdversarialFStringVsOrdinaryScript)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInTenThousandLinesVsBareTokenize(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    FeaturePython::Views::CodeEditor editor;
    editor.resize(800, 600);
    editor.show();
    editor.setScriptText(ordinaryScript(10000), true);
    QTextCursor caret = editor.textCursor();
    caret.setPosition(editor.document()->findBlockByNumber(5000).position() + 4);
    editor.setTextCursor(caret);
    const std::u16string text = editor.displayText();
    // Two keystrokes per turn, a letter typed and deleted again, so the text stays the same.
    ZelkBench::inTurns(
        state, "keystroke_ms", "tokenize_ms",
        [&] {
            editor.textCursor().insertText("x");
            editor.textCursor().deletePreviousChar();
        },
        [&] {
            benchmark::DoNotOptimize(tokenize(text));
            benchmark::DoNotOptimize(tokenize(text));
        });
}
BENCHMARK(BM_KeystrokeInTenThousandLinesVsBareTokenize)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
