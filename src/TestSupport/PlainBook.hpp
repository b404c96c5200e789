#pragma once

// A workbook of one sheet, "S", without an engine: cells go straight into the sheet's store, formulas with
// the result they are said to have cached. For tests of what reads or writes a workbook as it stands.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace TestSupport {

struct PlainBook {
    std::shared_ptr<DiduzCore::Workbook> wb = std::make_shared<DiduzCore::Workbook>();
    DiduzCore::SheetPtr sheet = wb->addSheet("S");

    // The style with this number format and nothing else set.
    std::int32_t style(const std::string& format);
    // A value cell, in the given number format (none: the default style).
    void set(std::int64_t row, std::int64_t col, DiduzCore::Value v, const std::string& format = "");
    // A formula cell (no leading "=") whose cached result is `cached`.
    void formula(std::int64_t row, std::int64_t col, std::string_view text, DiduzCore::Value cached);
};

}  // namespace TestSupport
