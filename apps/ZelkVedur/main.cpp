// The desktop application, as far as it stands: one window showing the content of a workbook window
// for a file (or an empty workbook). With --screenshot it renders the window content into a PNG and
// quits, which the visual checks use. --edit types into the formula field, --find into the find bar
// (then presses Return), --inspector opens an inspector tab or closes the inspector ("none").
//
//   ZelkVedur [FILE] [--size WxH] [--select A1:B2] [--freeze ROWS,COLS] [--palette QUERY] [--edit TEXT]
//             [--find TEXT] [--inspector PANE|none] [--screenshot OUT.png]

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
#include "DiduzUI/Views/FindBarView.hpp"
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/QtPasteboard.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "Features.hpp"
#include "WindowBars.hpp"

namespace {

int fail(const std::string& message) {
    std::cerr << "ZelkVedur: " << message << "\n";
    return 2;
}

bool parsePair(std::string_view v, char sep, int& a, int& b) {
    const auto at = v.find(sep);
    if (at == std::string_view::npos) return false;
    return std::from_chars(v.data(), v.data() + at, a).ec == std::errc() &&
           std::from_chars(v.data() + at + 1, v.data() + v.size(), b).ec == std::errc();
}

struct Options {
    std::optional<std::filesystem::path> file, screenshot;
    int width = 1000, height = 640;
    std::optional<DiduzCore::RangeRef> select;
    std::optional<std::pair<int, int>> freeze;
    std::optional<std::string> palette, edit, find, inspector;
};

std::optional<std::string> parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            if (!parsePair(argv[++i], 'x', o.width, o.height) || o.width < 200 || o.height < 150 || o.width > 8192 ||
                o.height > 8192)
                return "--size wants WIDTHxHEIGHT, 200x150 to 8192x8192";
        } else if (arg == "--select" && hasValue) {
            o.select = DiduzCore::RangeRef::fromA1(argv[++i]);
            if (!o.select) return "--select wants a range such as B2:C4";
        } else if (arg == "--freeze" && hasValue) {
            int r = 0, c = 0;
            if (!parsePair(argv[++i], ',', r, c) || r < 0 || c < 0) return "--freeze wants ROWS,COLS";
            o.freeze = std::pair{r, c};
        } else if (arg == "--palette" && hasValue) {
            o.palette = argv[++i];
        } else if (arg == "--edit" && hasValue) {
            o.edit = argv[++i];
        } else if (arg == "--find" && hasValue) {
            o.find = argv[++i];
        } else if (arg == "--inspector" && hasValue) {
            o.inspector = argv[++i];
        } else if (arg == "--screenshot" && hasValue) {
            o.screenshot = argv[++i];
        } else if (!arg.starts_with("--") && !o.file) {
            o.file = arg;
        } else {
            return "unknown or incomplete argument " + arg;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    DiduzIO::registerFileFormats();
    Options options;
    if (auto problem = parse(argc, argv, options)) return fail(*problem);
    QApplication app(argc, argv);
    try {
        DiduzEngine::bootstrap();
        auto& workspace = DiduzUI::Workspace::shared();
        if (!workspace.displayProvider)
            workspace.displayProvider =
                std::make_shared<DiduzUI::FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
        ZelkVedur::registerWindowProviders(workspace);
        ZelkVedur::registerInspectorPanes();
        // A text file's "=…" fields open as formulas, as a spreadsheet user expects of a CSV.
        DiduzIO::LoadOptions loadOptions;
        loadOptions.csv.parseFormulas = true;
        DiduzCore::WorkbookPtr workbook;
        // Only formats that store formula results have values worth trusting; text formats are calculated.
        bool trustCachedValues = true;
        if (options.file) {
            DiduzIO::LoadResult loaded = DiduzIO::WorkbookReader::load(*options.file, std::nullopt, loadOptions);
            workbook = loaded.workbook;
            trustCachedValues = loaded.format && DiduzIO::FileFormats::keepsFormulaResults(*loaded.format);
        } else {
            workbook = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Vedur1"});
        }
        DiduzUI::SessionServices services;
        services.beep = [] { QApplication::beep(); };
        services.pasteboard = std::make_shared<DiduzUI::QtPasteboard>();
        auto session = DiduzUI::WorkbookSession::create(workbook, trustCachedValues, "en_US", services);
        session->recalculateAndWait(false);
        if (options.freeze) session->setFrozen(options.freeze->first, options.freeze->second);
        if (options.select) session->select(*options.select);
        if (options.inspector)
            session->inspectorPane.set(*options.inspector == "none" ? std::nullopt : std::optional<std::string>(*options.inspector));
        DiduzUI::WorkbookWindowView window(session);
        ZelkVedur::furnishWindow(window, session);
        window.setWindowTitle(options.file ? QString::fromStdString(options.file->filename().string())
                                           : QStringLiteral("Untitled"));
        window.resize(options.width, options.height);
        window.show();
        // The keyboard goes to the active window only; an X server activates it a moment later.
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window, 2000);
        if (options.palette) {
            DiduzUI::ChromeOperations::showCommandPalette(*session);
            QApplication::processEvents();
            if (auto* palette = window.palette()) QTest::keyClicks(&palette->field(), QString::fromStdString(*options.palette));
        }
        if (options.edit) {
            QApplication::processEvents();
            auto& field = window.formulaBar().field();
            field.setFocus(Qt::MouseFocusReason);
            field.selectAll();
            QTest::keyClicks(&field, QString::fromStdString(*options.edit));
        }
        if (options.find) {
            DiduzUI::FindRequests::post(session.get());
            QApplication::processEvents();
            auto& field = window.findBarView().findField();
            field.setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(&field, QString::fromStdString(*options.find));
            QTest::keyClick(&field, Qt::Key_Return);
        }
        if (!options.screenshot) return QApplication::exec();
        // A picture shows no hover: the pointer is nowhere over the window.
        QCursor::setPos(window.mapToGlobal(QPoint(-1000, -1000)));
        for (QWidget* w : window.findChildren<QWidget*>()) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(w, &leave);
        }
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        if (!shot.save(QString::fromStdString(options.screenshot->string()), "PNG"))
            return fail("could not write " + options.screenshot->string());
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
