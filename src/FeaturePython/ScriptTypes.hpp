#pragma once

// What the editor knows of the values of a script, for completing after a dot: the `zelk` module's
// members and those of the objects it gives (a sheet, a range, the rows a range reads, the list of
// sheets), each with the kind of value it gives back, and the kind of value an expression before a dot
// stands for, followed through the script's own assignments. Where the script does not show what a name
// holds, its type is unknown and nothing is claimed of it. Pure functions; any thread.
//
// The tables describe the module the run engine gives a script; a test holds every entry to the real
// module's objects.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace FeaturePython::ScriptTypes {

enum class ValueType : std::uint8_t {
    unknown,
    module,  // the zelk module
    sheet,   // a sheet (zelk.active_sheet(), zelk.sheet(name), rng.sheet)
    range,   // a range (zelk.selection(), sheet.range(a1), sheet.used_range())
    rows,    // a list of rows (zelk.read_range(a1), rng.read())
    row,     // one row of those: a list of cell values
    sheets,  // the list of sheets (zelk.sheets())
};

// One completion: the text offered ("range(" for a method taking arguments, "read()" for one without,
// "name" for a property), what reading it gives (`value`) and what calling it gives (`call`). An entry
// not `offered` is an older name the module keeps for scripts that use it: it is followed, never offered.
struct Member {
    std::u16string_view entry;
    ValueType value = ValueType::unknown;
    ValueType call = ValueType::unknown;
    bool offered = true;
};

// The members of a value of that type, in their display order; none for `unknown`.
std::span<const Member> members(ValueType type);
// What indexing a value of that type, or iterating over it, gives.
ValueType element(ValueType type);
// The name an entry completes: "range(" and "read()" complete "range" and "read".
std::u16string_view bareName(std::u16string_view entry);

// The type of the expression that ends at `end` in `text` (a chain of names, calls and subscripts such as
// `zelk.sheet("Data").range("A1:B4")` or a name the script bound earlier), or unknown.
ValueType typeOfExpressionBefore(std::u16string_view text, std::size_t end);

}  // namespace FeaturePython::ScriptTypes
