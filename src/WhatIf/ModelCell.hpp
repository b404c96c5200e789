#pragma once

// The three small types every what-if operation shares: a model cell (a sheet index and a cell position),
// whether an analysis runs on a copy of the workbook or in place with every change rolled back, and the
// subsystem's error.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {
class Workbook;
}

namespace WhatIf {

struct ModelCell {
    std::int64_t sheet = 0;  // zero-based index in the workbook's sheet list
    DiduzCore::CellRef cell;

    // One cell reference ("$" markers allowed), nothing before or after it; nothing otherwise.
    static std::optional<ModelCell> fromA1(std::int64_t sheet, std::string_view a1);
    // 0 ≤ sheet < sheets, row and column inside the grid.
    bool isValid(const DiduzCore::Workbook& workbook) const;
    // "Sheet1!B3" with the sheet name quoted as formulas quote it; "#REF!B3" for a sheet index out of range.
    std::string label(const DiduzCore::Workbook& workbook) const;
    bool operator==(const ModelCell&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ModelCell& c);
void from_json(const nlohmann::ordered_json& j, ModelCell& c);

enum class WhatIfIsolation : std::uint8_t { clone, inPlace };
inline constexpr WhatIfIsolation allIsolations[] = {WhatIfIsolation::clone, WhatIfIsolation::inPlace};
std::string_view toString(WhatIfIsolation i);
std::optional<WhatIfIsolation> isolationFromString(std::string_view raw);

class WhatIfError : public std::runtime_error {
  public:
    enum class Kind : std::uint8_t { invalidCell, invalidOptions, invalidFormula };
    WhatIfError(Kind kind, std::string message);
    static WhatIfError invalidCell(std::string m) { return {Kind::invalidCell, std::move(m)}; }
    static WhatIfError invalidOptions(std::string m) { return {Kind::invalidOptions, std::move(m)}; }
    static WhatIfError invalidFormula(std::string m) { return {Kind::invalidFormula, std::move(m)}; }
    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    // "Invalid cell: ", "Invalid options: " or "Invalid formula: " followed by the message; also what().
    std::string description() const { return what(); }
    friend bool operator==(const WhatIfError& a, const WhatIfError& b) { return a.kind_ == b.kind_ && a.message_ == b.message_; }

  private:
    Kind kind_;
    std::string message_;
};

}  // namespace WhatIf

template <>
struct std::hash<WhatIf::ModelCell> {
    std::size_t operator()(const WhatIf::ModelCell& c) const noexcept;
};
