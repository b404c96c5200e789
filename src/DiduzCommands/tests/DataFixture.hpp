#pragma once

// The standard commands over one headless workbook whose Data sheet holds a small sales table, with a
// private folder the executor may read files from.

#include <ostream>
#include <string>

#include "StandardFixture.hpp"
#include "TestSupport/TempDir.hpp"

namespace DiduzCommands {
inline void PrintTo(const JSONValue& value, std::ostream* os) { *os << value.text(); }
}  // namespace DiduzCommands

namespace DataFixture {

using namespace StandardFixture;

// region, amount on Data!A1:B5: north 10, south 20, north 30, east 40.
inline void fillSales(const Standard& s) {
    s.run("range.write", JSONValue::parse(R"j({"range": "Data!A1:B5", "values":
        [["region", "amount"], ["north", 10], ["south", 20], ["north", 30], ["east", 40]]})j"));
}

struct DataBook {
    TestSupport::TempDir folder{"zelk-data-commands"};
    Standard s;

    explicit DataBook(CommandLimits limits = {})
        : s(limits, FileAccessPolicy::folders({std::filesystem::temp_directory_path()}, {})) {
        fillSales(s);
    }
    std::string file(const std::string& name, const std::string& text) const {
        TestSupport::writeText(folder / name, text);
        return (folder / name).string();
    }
    // The error of a run (a failure of the test when the run succeeds).
    DiduzCommandError error(const std::string& command, const std::string& input,
                            ExecutionMode mode = ExecutionMode::commit) const {
        return s.error(command, JSONValue::parse(input), mode);
    }
    JSONValue run(const std::string& command, const std::string& input, ExecutionMode mode = ExecutionMode::commit) const {
        return s.run(command, JSONValue::parse(input), mode);
    }
    std::string text(const std::string& a1, std::int64_t sheet = 0) const {
        const auto v = s.value(a1, sheet);
        return std::string(v.textView());
    }
    double number(const std::string& a1, std::int64_t sheet = 0) const {
        const auto v = s.value(a1, sheet);
        return v.isNumber() ? v.asNumber() : -1e300;
    }
};

}  // namespace DataFixture
