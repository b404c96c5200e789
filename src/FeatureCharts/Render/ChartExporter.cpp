/*
 * Turns charts and figures into PNG, PDF or SVG bytes and writes a whole workbook's charts into a
 * folder. runExportAll() calls exportAll(), which calls objectData() for each chart object; that
 * decodes it, checks its size, copies the cells it reads and hands the copy to the matching data()
 * function for drawing. A chart that cannot be exported is passed over with a reason, while a
 * failed write throws and ends the run. The reasons are sentence fragments that notExported()
 * completes, so a new one needs no full stop.
 */
#include "FeatureCharts/Render/ChartExporter.hpp"

#include <algorithm>
#include <cmath>
#include <future>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Figure/FigureRenderer.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Core/ChartSnapshot.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureCharts {

namespace {
// Indexed by the value of ChartExportFormat in both directions, so the order must follow the
// enumeration.
constexpr std::array<std::string_view, 3> formatNames{"png", "pdf", "svg"};

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string trimBlanks(std::string s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// The first `graphemes` characters of the text within `maxBytes` bytes, cut on a character boundary.
std::string cut(const std::string& s, std::size_t graphemes, std::size_t maxBytes) {
    std::size_t last = 0, count = 0;
    for (std::size_t b : Platform::graphemeBoundaries(s)) {
        // Boundary 0 ends no character. With the limits 80 and 240, a text of 100 one-byte
        // characters stops at the 81st boundary and keeps 80 bytes; with 12-byte characters the
        // byte limit stops it after 20.
        if (b == 0) continue;
        if (++count > graphemes || b > maxBytes) break;
        last = b;
    }
    return s.substr(0, last);
}

}  // namespace

std::string_view toString(ChartExportFormat f) { return formatNames[static_cast<std::size_t>(f)]; }
std::optional<ChartExportFormat> exportFormatFromString(std::string_view raw) {
    for (std::size_t i = 0; i < formatNames.size(); ++i)
        if (formatNames[i] == raw) return static_cast<ChartExportFormat>(i);
    return std::nullopt;
}

namespace ChartExporter {

// A typed extension wins over the chosen format, which counts only when there is none. So "Sales"
// with PDF chosen becomes "Sales.pdf", "Sales.PNG" is exported as PNG under that very name, and
// "notes.txt" is refused.
std::optional<ExportTarget> exportTarget(const std::filesystem::path& chosen, ChartExportFormat chosenFormat,
                                         std::string* refusal) {
    const std::string ext = chosen.extension().string();
    if (ext.empty() || ext == ".") {
        std::filesystem::path path = chosen;
        path.replace_extension(std::string(toString(chosenFormat)));
        return ExportTarget{std::move(path), chosenFormat};
    }
    std::string lower;
    for (const char c : ext.substr(1)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (const auto format = exportFormatFromString(lower)) return ExportTarget{chosen, *format};
    if (refusal)
        *refusal = "Nothing was exported: \u201C" + chosen.filename().string() +
                   "\u201D is not a PNG, PDF or SVG file name.";
    return std::nullopt;
}

const std::vector<Choice>& choices() {
    // The 1 beside PDF and SVG has no effect on the drawing, as data() passes a scale on for PNG
    // alone.
    static const std::vector<Choice> table = {{"PDF (vector)", ChartExportFormat::pdf, 1},
                                              {"SVG (vector)", ChartExportFormat::svg, 1},
                                              {"PNG 1x", ChartExportFormat::png, 1},
                                              {"PNG 2x", ChartExportFormat::png, 2},
                                              {"PNG 3x", ChartExportFormat::png, 3}};
    return table;
}

std::pair<std::int64_t, std::int64_t> pixelSize(double width, double height, double dpi) {
    // Sizes are in points, 72 to the inch: 360 by 240 at 150 dpi gives 750 by 500 pixels.
    return {static_cast<std::int64_t>(std::round(width * dpi / 72)), static_cast<std::int64_t>(std::round(height * dpi / 72))};
}

std::optional<std::vector<std::uint8_t>> data(const DiduzCharts::FigureSpec& figure, const DiduzCharts::ChartDataSource& source,
                                              ChartExportFormat format, double dpi, const DiduzCharts::LabelFormatter& formatter) {
    switch (format) {
    case ChartExportFormat::png: return DiduzCharts::FigureRenderer::pngData(figure, source, dpi / 72, formatter);
    case ChartExportFormat::pdf: return DiduzCharts::FigureRenderer::pdfData(figure, source, formatter);
    case ChartExportFormat::svg: return bytes(DiduzCharts::FigureRenderer::svgString(figure, source, formatter));
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> data(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartDataSource& source,
                                              double width, double height, ChartExportFormat format, double scale,
                                              const DiduzCharts::LabelFormatter& formatter) {
    const DiduzCharts::Size size{width, height};
    switch (format) {
    case ChartExportFormat::png: return DiduzCharts::ChartRenderer::pngData(spec, source, size, scale, std::nullopt, formatter);
    case ChartExportFormat::pdf: return DiduzCharts::ChartRenderer::pdfData(spec, source, size, std::nullopt, formatter);
    case ChartExportFormat::svg: return bytes(DiduzCharts::ChartRenderer::svgString(spec, source, size, std::nullopt, formatter));
    }
    return std::nullopt;
}

// The order of the steps matters: forbidden characters become blanks, blanks are then trimmed and
// merged, and only the result is shortened and numbered. Q1/Q2: "Sales" thus becomes Q1 Q2 Sales.
std::string fileName(const std::string& name, std::string_view ext, std::set<std::string>& used) {
    std::string s;
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t at = i;
        const char32_t cp = Platform::decodeUTF8(name, i);
        const bool forbidden = std::u32string_view(U"/\\:?%*|\"<>").find(cp) != std::u32string_view::npos || cp < 0x20 ||
                               (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 || cp == 0x85;
        if (forbidden) s += ' ';
        else s.append(name, at, i - at);
    }
    s = trimBlanks(s);
    for (std::size_t p; (p = s.find("  ")) != std::string::npos;) s.replace(p, 2, " ");
    // A leading dot would hide the file on Unix-like systems, so the whole name is given up for
    // "Chart".
    if (s.empty() || s.front() == '.') s = "Chart";
    // 80 characters, and at most 240 bytes so that the number and the extension stay within the 255
    // bytes a Linux file name may have.
    s = trimBlanks(cut(s, 80, 240));
    // A first character longer than 240 bytes leaves nothing after the cut.
    if (s.empty()) s = "Chart";
    std::string candidate = s;
    // `used` holds lower-cased names without extension, because "Sales" and "SALES" are one file
    // on a case-insensitive file system. The second becomes "SALES 2". The number is put on the
    // base name, so a third one gets " 3" and not " 2 3".
    for (int n = 2; used.contains(Platform::toLower(candidate)); ++n) candidate = s + " " + std::to_string(n);
    used.insert(Platform::toLower(candidate));
    return candidate + "." + std::string(ext);
}

std::optional<std::string> sizeRefusal(ChartExportFormat format, double width, double height, double scale) {
    using DiduzCharts::CairoChartCanvas;
    switch (format) {
        case ChartExportFormat::pdf:
            if (width > CairoChartCanvas::maxPageSide || height > CairoChartCanvas::maxPageSide)
                return "a PDF page is at most 14,400 points wide and high";
            return std::nullopt;
        case ChartExportFormat::png: {
            // The sizes stay in double, so a huge one is compared rather than overflowing an
            // integer. A square of 16,384 pixels a side gives exactly 268,435,456 and passes; one
            // of 20,000 a side is within the side limit but has too many pixels.
            const double w = std::round(width * scale), h = std::round(height * scale);
            if (w > CairoChartCanvas::maxSide || h > CairoChartCanvas::maxSide)
                return "a PNG image is at most 32,768 pixels wide and high";
            if (w * h > CairoChartCanvas::maxPixels) return "a PNG image holds at most 268,435,456 pixels";
            return std::nullopt;
        }
        case ChartExportFormat::svg:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string notExported(const std::string& name, const std::string& why) {
    return "\u201C" + name + "\u201D was not exported: " + why + ".";
}

std::string notExported(const std::vector<std::string>& names, const std::string& why) {
    if (names.size() == 1) return notExported(names.front(), why);
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names give “A”, “B” and “C”. The list is expected to hold at least one name.
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += "\u201C" + names[i] + "\u201D";
    }
    return list + " were not exported: " + why + ".";
}

std::string exportedCount(std::size_t files) {
    return files == 1 ? std::string("1 chart exported") : std::to_string(files) + " charts exported";
}

bool hasCharts(const DiduzCore::Workbook& workbook) {
    for (const auto& sheet : workbook.sheets)
        for (const auto& o : sheet->meta().objects)
            if (o.kind == DiduzCharts::ChartSpec::objectKind || o.kind == DiduzCharts::FigureSpec::objectKind) return true;
    return false;
}

std::optional<std::vector<std::uint8_t>> objectData(DiduzUI::WorkbookSession& session,
                                                    const DiduzCore::SheetObject& object,
                                                    ChartExportFormat format, double scale,
                                                    std::string* why) {
    auto refuse = [why](std::string text) -> std::optional<std::vector<std::uint8_t>> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    constexpr std::string_view unreadable = "its stored definition cannot be read";
    constexpr std::string_view tooManyValues = "it reads more cells than a chart can draw";
    constexpr std::string_view notDrawn = "it could not be drawn";
    DiduzCore::Workbook& workbook = session.workbook();
    if (object.kind == DiduzCharts::ChartSpec::objectKind) {
        auto value = ChartPayload::decode(object.payload);
        if (!value) return refuse(std::string(unreadable));
        DiduzCharts::ChartSpec spec = value->spec;
        // A theme that is not pinned is exported as variant(false); no state of the session is
        // asked.
        if (!value->pinTheme) spec.theme = spec.theme.variant(false);
        // Checked before the capture, so a refused chart costs neither the engine's lock nor the
        // copying of cells.
        if (auto tooLarge = sizeRefusal(format, object.width, object.height, scale)) return refuse(*tooLarge);
        const ChartSnapshot snap = ChartSnapshot::captureLocked({spec}, workbook, session.engine().lock());
        auto formatter = ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snap.date1904());
        if (snap.overBudget()) return refuse(std::string(tooManyValues));
        auto bytes = data(spec, snap, object.width, object.height, format, scale, formatter);
        if (!bytes) return refuse(std::string(notDrawn));
        return bytes;
    }
    auto figure = DiduzCharts::FigureSpec::fromSheetObject(object);
    if (!figure) return refuse(std::string(unreadable));
    double dpi = 72 * scale;
    // PNG 1x and 2x come to 72 and 144 dpi, both under 150, so the figure's own preset is used; 3x
    // comes to 216 and stands. The negated test also sends a NaN scale to the preset.
    if (!(dpi >= 150)) dpi = figure->exportPreset.dpi;
    if (auto tooLarge = sizeRefusal(format, figure->width, figure->height, dpi / 72))
        return refuse(*tooLarge);
    std::vector<DiduzCharts::ChartSpec> specs;
    for (const auto& p : figure->panels) specs.push_back(p.chart);
    // The panels share one capture, so they show the same state of the workbook.
    const ChartSnapshot snap = ChartSnapshot::captureLocked(specs, workbook, session.engine().lock());
    if (snap.overBudget()) return refuse(std::string(tooManyValues));
    auto bytes = data(*figure, snap, format, dpi,
                      ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snap.date1904()));
    if (!bytes) return refuse(std::string(notDrawn));
    return bytes;
}

std::vector<std::filesystem::path> exportAll(DiduzUI::WorkbookSession& session,
                                             const std::filesystem::path& folder, ChartExportFormat format,
                                             double scale, std::vector<LeftOut>* left) {
    DiduzCore::Workbook& workbook = session.workbook();
    std::set<std::string> used;
    std::size_t sheetsWithCharts = 0;
    auto isChartKind = [](const DiduzCore::SheetObject& o) {
        return o.kind == DiduzCharts::ChartSpec::objectKind || o.kind == DiduzCharts::FigureSpec::objectKind;
    };
    for (const auto& sheet : workbook.sheets)
        if (std::any_of(sheet->meta().objects.begin(), sheet->meta().objects.end(), isChartKind)) ++sheetsWithCharts;
    std::vector<std::filesystem::path> written;
    // Each file is written (and flushed to the disk) on a thread of its own while the next chart is
    // drawn; at most one write is under way, and a failed one ends the run before the next file is begun.
    std::future<void> writing;
    std::filesystem::path writingPath;
    auto finishWriting = [&] {
        // get() leaves the future invalid, so calling this again before another write begins does
        // nothing. A path enters `written` only once its write has succeeded.
        if (!writing.valid()) return;
        try {
            writing.get();
        } catch (const std::exception& e) {
            throw ChartExportError("Could not write \u201C" + writingPath.filename().string() + "\u201D: " + e.what());
        }
        written.push_back(writingPath);
    };
    for (const auto& sheet : workbook.sheets) {
        const std::vector<DiduzCore::SheetObject> objects = sheet->meta().objects;
        for (const auto& o : objects) {
            if (!isChartKind(o)) continue;
            const std::string base = sheetsWithCharts >= 2 ? sheet->name() + " - " + o.name : o.name;
            // Needed for bytes that are present but empty: objectData() then gives no reason of
            // its own.
            std::string why = "it could not be drawn";
            auto bytes = objectData(session, o, format, scale, &why);
            if (!bytes || bytes->empty()) {
                if (left) left->push_back({o.name.empty() ? base : o.name, why});
                continue;
            }
            const std::filesystem::path path = folder / fileName(base, toString(format), used);
            // Must run before writingPath and `writing` are replaced: an error would otherwise
            // name the wrong file, and replacing the future would swallow it.
            finishWriting();
            writingPath = path;
            // The task owns the bytes, and launch::async forces a real thread where a deferred
            // task would wait for get(). Should drawing the next chart throw, the future's
            // destructor waits for the write to end.
            writing = std::async(std::launch::async, [path, bytes = std::move(*bytes)] {
                Platform::writeFileAtomically(path, std::span<const std::uint8_t>(bytes));
            });
        }
    }
    finishWriting();
    return written;
}

void runExportAll(DiduzUI::WorkbookSession& session, const std::filesystem::path& folder, const Choice& choice) {
    try {
        std::vector<LeftOut> left;
        const auto files = exportAll(session, folder, choice.format, choice.scale, &left);
        std::string message = exportedCount(files.size());
        // One sentence per reason, naming the objects in their order.
        std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
        for (const auto& l : left) {
            // A linear search keeps the reasons in the order in which they first appear, which a
            // sorted map would not.
            auto it = std::find_if(byReason.begin(), byReason.end(),
                                   [&](const auto& r) { return r.first == l.why; });
            if (it == byReason.end()) it = byReason.insert(byReason.end(), {l.why, {}});
            it->second.push_back(l.name);
        }
        // Comparing addresses picks out the first reason. The count before it has no full stop and
        // so needs ". ", while each sentence from notExported() already ends with one and needs
        // only a blank.
        for (const auto& [why, names] : byReason)
            message += (&why == &byReason.front().first ? ". " : " ") + notExported(names, why);
        session.statusMessage.set(message);
    } catch (const std::exception& e) {
        session.statusMessage.set(std::string("Export failed: ") + e.what());
    }
}

}  // namespace ChartExporter

}  // namespace FeatureCharts
