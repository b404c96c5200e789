#pragma once

// A cursor that writes a labelled block into a sheet through the engine's editing operations: title,
// notes, headings, a header row, label/value rows, input rows and formula rows, each with its fixed
// style. Labels in column `col`, values in `col + 1`. Writes join the caller's edit (one undo step). A
// formula that does not parse leaves its cell empty; the formula texts built by the tools always parse.

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FinanceStudio {

namespace BlockStyle {
inline constexpr DiduzCore::RGBA noteText = DiduzCore::RGBA::hex(0x7A8098);
inline constexpr DiduzCore::RGBA headingText = DiduzCore::RGBA::hex(0x0891B2);
void title(DiduzCore::CellStyle& s);
void note(DiduzCore::CellStyle& s);
void heading(DiduzCore::CellStyle& s);
void header(DiduzCore::CellStyle& s);
void right(DiduzCore::CellStyle& s);
}  // namespace BlockStyle

struct BlockWriter {
    DiduzCore::CalcEngine& engine;
    std::int64_t sheet = 0;
    std::int64_t row = 0;
    std::int64_t col = 0;

    void title(const std::string& text);
    void note(const std::string& text);
    void heading(const std::string& text);  // leaves one empty row above
    void header(const std::vector<std::string>& titles);
    void textRow(const std::string& label, const std::string& text);
    void valueRow(const std::string& label, double value, const std::string& format, bool bold = false);
    // Returns the absolute address of the value cell ("$B$5").
    std::string formulaRow(const std::string& label, const std::string& formula, const std::string& format, bool bold = false);
    std::string input(const std::string& label, double value, const std::string& format);
    void number(std::int64_t r, std::int64_t c, double value, const std::string& format);
    bool formula(std::int64_t r, std::int64_t c, const std::string& formula, const std::string& format);

    // "$" column "$" row of a cell.
    static std::string absolute(std::int64_t r, std::int64_t c);

  private:
    void text(std::int64_t r, std::int64_t c, const std::string& s);
    void format(std::int64_t r, std::int64_t c, const std::string& f, bool bold);
};

}  // namespace FinanceStudio
