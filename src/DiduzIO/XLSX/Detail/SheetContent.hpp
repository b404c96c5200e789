#pragma once

// What the worksheet reader carries into the workbook, kept as one table (SheetContent.cpp) of the elements
// a worksheet part may hold and, for each, the attributes it reads or that hold nothing the workbook would
// show otherwise. The reader shows every element of the part to a `SheetContent`; whatever is not in the
// table, an element or an attribute, is reported by its kind, once per sheet, so that content of a kind the
// reader does not know is never dropped without a word. Names are local (prefixes stripped).
//
// Subtrees read by their own readers (conditional formats, validations, the filter, extensions, controls)
// are passed here: those readers report what they drop.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO::XLSXDetail {

class SheetContent {
  public:
    // Reports go to `issues`, located at the sheet named `sheet` (read when a report is made).
    SheetContent(IssueCollector& issues, const std::string& sheet) : issues_(&issues), sheet_(&sheet) {}

    // One element start and end of the part, in document order.
    void start(std::string_view name, const XMLAttributes& attributes);
    void end();
    // The attributes of a row, which the reader also takes from its fast scan of the cells.
    void row(const XMLAttributes& attributes);

    // Whether the reader carries the attribute with that value on such elements (the scanner of cells
    // leaves a cell or formula with another attribute to the XML parser, so that it is checked here).
    static bool carries(std::string_view element, std::string_view attribute, std::string_view value);

    // A cell, row or column whose style index the styles part does not define: it is loaded with the
    // default format, which is said once for the sheet.
    void undefinedFormat();

  private:
    void note(CompatibilityIssue::Severity severity, std::string_view feature, std::string detail);
    void attributes(std::string_view element, const XMLAttributes& attributes);

    IssueCollector* issues_;
    const std::string* sheet_;
    std::int64_t depth_ = 0;
    std::int64_t skipFrom_ = -1;  // the depth of the passed subtree
    std::set<std::pair<std::string, std::string>> seen_;
};

}  // namespace DiduzIO::XLSXDetail
