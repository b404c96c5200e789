/*
 * Writes values, styles and formulas directly into the single sheet's store, with formulas going
 * through the shared putFormula helper.
 */
#include "TestSupport/PlainBook.hpp"

#include <utility>

#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "TestSupport/Cells.hpp"

namespace TestSupport {

using namespace DiduzCore;

std::int32_t PlainBook::style(const std::string& format) {
    CellStyle s;
    s.numberFormat = format;
    return wb->styles.intern(s);
}

void PlainBook::set(std::int64_t row, std::int64_t col, Value v, const std::string& format) {
    // An empty format takes style index 0 without interning anything; another format is interned
    // first and its index stored.
    sheet->cells().set(row, col, Cell(std::move(v), nullptr, format.empty() ? 0 : style(format)));
}

void PlainBook::formula(std::int64_t row, std::int64_t col, std::string_view text, Value cached) {
    putFormula(sheet->cells(), row, col, text, std::move(cached));
}

}  // namespace TestSupport
