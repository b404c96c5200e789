#pragma once

// The state of the page setup sheet of one window: the print settings of the active sheet as edited,
// the two fit switches, the print-area and rows-to-repeat texts, and what Apply stores. Nothing is
// stored until apply(); previewPages() lays out a copy of the sheet with the edited settings, so the
// workbook, its revision and its undo history stay as they were.
//
// Margins and paper sizes are checked as they are typed: a length must be a finite number (texts such
// as "nan" and "inf" are refused), margins are at least 0 and leave at least 72 points of printable
// width and height on the paper in its orientation, and every length lies within 0 ... 2000 points.
// A print area or rows to repeat that are typed but name no range (or, for the rows, not whole rows)
// are refused too, so that a typing slip never clears what the sheet had. Apply is refused while a
// check fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/PrintSettings.hpp"

namespace DiduzCore {
struct Workbook;
}
namespace DiduzUI {
class WorkbookSession;
}

namespace ZelkVedur {

struct PaperSize {
    std::string_view name;
    double width, height;  // points, portrait
};
// Letter, Legal, Tabloid, A3, A4, A5.
const std::vector<PaperSize>& paperSizes();

class PageSetupModel {
  public:
    static constexpr double maxLength = 2000, minPrintable = 72;
    enum class Margin : std::uint8_t { top, bottom, left, right };

    PageSetupModel() = default;
    // Loads the settings of a sheet.
    explicit PageSetupModel(const DiduzCore::PrintSettings& stored);

    DiduzCore::PrintSettings p;
    bool fitWidth = false, fitHeight = false;
    std::string printAreaText, repeatRowsText;

    // Reads a typed length: a finite number within 0 ... 2000 in the user's text ("12.5"; a comma is
    // read as the decimal mark); nothing for anything else.
    static std::optional<double> parseLength(std::string_view text);
    double margin(Margin which) const;
    // Sets a margin from typed text; answers the sentence that refuses it, leaving the margin as it was.
    std::optional<std::string> setMargin(Margin which, std::string_view text);
    // Why the current settings cannot be applied, if they cannot: the first of the three below.
    std::optional<std::string> problem() const;
    // Why the paper and margins cannot be applied, if they cannot.
    std::optional<std::string> pageProblem() const;
    // Why the print area text, or the rows-to-repeat text, cannot be applied, if it cannot.
    std::optional<std::string> printAreaProblem() const;
    std::optional<std::string> repeatRowsProblem() const;

    DiduzCore::PrintSettings resolved() const;
    // The page count of sheet `index` of the workbook with the resolved settings. Call inside the
    // engine's read access.
    std::int64_t previewPages(const DiduzCore::Workbook& workbook, std::int64_t index) const;
    // Stores the resolved settings on the session's active sheet as one undoable "Page Setup" edit;
    // false (nothing stored) while problem() answers.
    bool apply(DiduzUI::WorkbookSession& session) const;

  private:
    // A paper size or margin that is not a length from 0 to 2000 points.
    bool lengthsProblem() const;
    // The margins leave less than the smallest printable length across the page, or down it.
    bool cramped(bool across) const;
};

}  // namespace ZelkVedur
