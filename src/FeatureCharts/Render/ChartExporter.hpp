#pragma once

// Chart and figure objects as PNG, PDF or SVG bytes and files: one object, or every chart and figure of
// a workbook into a folder, each file named after its object. Exported charts use the light variant of
// an unpinned theme. The panels and the clipboard belong to the views; this part is Qt-free.

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureCharts {

enum class ChartExportFormat { png, pdf, svg };
std::string_view toString(ChartExportFormat format);  // "png", "pdf", "svg": also the extension
std::optional<ChartExportFormat> exportFormatFromString(std::string_view raw);

// A write that failed, naming the file.
class ChartExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace ChartExporter {

struct Choice {
    std::string_view title;
    ChartExportFormat format;
    double scale;
};
// "PDF (vector)", "SVG (vector)", "PNG 1x", "PNG 2x", "PNG 3x".
const std::vector<Choice>& choices();

inline constexpr std::string_view noCharts = "This workbook has no charts to export.";

std::pair<std::int64_t, std::int64_t> pixelSize(double width, double height, double dpi);
std::optional<std::vector<std::uint8_t>> data(const DiduzCharts::FigureSpec& figure, const DiduzCharts::ChartDataSource& source,
                                              ChartExportFormat format, double dpi,
                                              const DiduzCharts::LabelFormatter& formatter = {});
std::optional<std::vector<std::uint8_t>> data(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartDataSource& source,
                                              double width, double height, ChartExportFormat format, double scale,
                                              const DiduzCharts::LabelFormatter& formatter = {});
// A safe, unique file name: forbidden characters become spaces, runs of spaces one, "Chart" for an empty
// name or one that begins with ".", cut to 80 characters and to 240 UTF-8 bytes on a character boundary,
// then numbered " 2", " 3", ... against `used` (compared ignoring case).
std::string fileName(const std::string& name, std::string_view ext, std::set<std::string>& used);
// Whether the workbook holds any chart or figure object (by kind alone).
bool hasCharts(const DiduzCore::Workbook& workbook);
// Why a page of width × height points (drawn at `scale` for PNG) makes no file in the format: a PDF page
// beyond the side PDF readers open, a PNG beyond the largest image; nothing when the size can be written.
std::optional<std::string> sizeRefusal(ChartExportFormat format, double width, double height, double scale);
// "“Name” was not exported: why."; for several names "“A”, “B” and “C” were not exported: why."
std::string notExported(const std::string& name, const std::string& why);
std::string notExported(const std::vector<std::string>& names, const std::string& why);
// An object that gave no file: its name and why.
struct LeftOut {
    std::string name;
    std::string why;
};
// "1 chart exported", "%d charts exported".
std::string exportedCount(std::size_t files);
// Writes every chart and figure into the folder; the files written, in order. Each object that gives no
// file is added to `left` when given. Throws ChartExportError naming the file at the
// first write that fails (the files before it stay).
std::vector<std::filesystem::path> exportAll(DiduzUI::WorkbookSession& session,
                                             const std::filesystem::path& folder, ChartExportFormat format,
                                             double scale, std::vector<LeftOut>* left = nullptr);
// exportAll with the outcome in the session's status message.
void runExportAll(DiduzUI::WorkbookSession& session, const std::filesystem::path& folder, const Choice& choice);
// The file an export dialog's answer names. A name whose extension is png, pdf or svg (any case) is written
// in that format; a name without an extension gets the extension of the format chosen in the dialog. Any
// other extension ("odd.jpg") names no file this export writes: nothing, and `refusal` says why.
struct ExportTarget {
    std::filesystem::path path;
    ChartExportFormat format = ChartExportFormat::png;
};
std::optional<ExportTarget> exportTarget(const std::filesystem::path& chosen, ChartExportFormat chosenFormat,
                                         std::string* refusal = nullptr);
// One chart's bytes as exported (light variant unless pinned), with its values captured now. Without
// bytes, `why` (when given) says why there are none.
std::optional<std::vector<std::uint8_t>> objectData(DiduzUI::WorkbookSession& session,
                                                    const DiduzCore::SheetObject& object,
                                                    ChartExportFormat format, double scale,
                                                    std::string* why = nullptr);

}  // namespace ChartExporter

}  // namespace FeatureCharts
