#pragma once

// What the OpenDocument reader carries into the workbook, kept as one table (CarriedContent.cpp) of the
// elements of a document's content and, for each, the attributes it reads or that hold nothing the
// workbook would show otherwise. The content handler shows every element of "content.xml" to a
// `CarriedContent`; whatever is not in the table, an element or an attribute, is counted by its kind and
// reported as a loss once the part is read, so that content of a kind the reader does not know is never
// dropped without a word.
//
// Styles are looked at only where they decide what a sheet is (the direction of a table style); their
// presentation properties are the style reading's own concern.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO {

class CarriedContent {
  public:
    // One element start and end of "content.xml", in document order; `sheet` is the name of the table
    // being read, if any.
    void start(std::string_view name, const XMLAttributes& attributes, const std::string* sheet);
    void end();

    // Adds one issue per kind of content met that the reader does not carry (and per sheet it was met in).
    void report(IssueCollector& issues) const;

    // The same for the entries of the package: folders of embedded objects, pictures, macros, and any part
    // the reader does not know.
    static void reportParts(const std::vector<std::string>& names, IssueCollector& issues);

  private:
    struct Finding {
        CompatibilityIssue::Severity severity;
        std::string feature, detail;
        std::optional<std::string> sheet;
        auto operator<=>(const Finding&) const = default;
    };
    void note(CompatibilityIssue::Severity severity, std::string_view feature, std::string detail,
              const std::string* sheet);

    std::int64_t depth_ = 0;
    std::int64_t skipFrom_ = -1;   // the depth of the dropped (or elsewhere reported) subtree being passed
    std::int64_t styleFrom_ = -1;  // the depth of the style subtree being passed
    std::int64_t cellFrom_ = -1;   // the depth of the open cell
    std::vector<Finding> findings_;  // distinct, in order of first occurrence
    std::set<Finding> seen_;
};

}  // namespace DiduzIO
