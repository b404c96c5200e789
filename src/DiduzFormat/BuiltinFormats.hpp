#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzFormat {

// The fixed vocabulary of number formats: built-in ids with their codes (as interchange files number
// them), the reverse mapping, and the catalogue that the format pickers offer. Built once, immutable.
namespace BuiltinFormats {

struct CatalogEntry {
    std::string category;
    std::string name;
    std::string code;
    bool operator==(const CatalogEntry&) const = default;
};

// Id to code: ids 0-22 and 37-49.
const std::map<int, std::string>& codes();
// The defined ids, ascending.
const std::vector<int>& definedIDs();
// The code of an id; nothing for an id without one.
std::optional<std::string> code(int forID);
// The id of a code, exact match; also knows "mm-dd-yy", "m/d/yy", "m/d/yy h:mm", "GENERAL", "general".
std::optional<int> id(std::string_view forCode);
// The id of a code only when it is exactly the table's code for that id.
std::optional<int> canonicalID(std::string_view forCode);
// The 57 rows of the format pickers, grouped by category in display order.
const std::vector<CatalogEntry>& catalog();

}  // namespace BuiltinFormats

}  // namespace DiduzFormat
