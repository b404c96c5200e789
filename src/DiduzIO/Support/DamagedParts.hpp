#pragma once

// The parts of a package that failed their check (CRC-32, inflation, XML) while the load went on without
// them. Each is a loss of a damaged file: the load reports what it held, and the file must not be saved
// over, since a save would write it without what the damaged part still carries.

#include <string>
#include <string_view>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/LoadResult.hpp"

namespace DiduzIO {

class DamagedParts {
  public:
    // Records `part` and adds its loss to `issues`: `lost` says what it holds ("the document
    // properties"). Rethrows `error` when it ends the load (cancellation, an exceeded limit).
    void add(IssueCollector& issues, const std::string& part, const DiduzIOError& error, std::string_view lost);
    // Marks `result` damaged, naming the parts, when any part was recorded.
    void apply(LoadResult& result) const;
    bool empty() const { return parts_.empty(); }

  private:
    std::vector<std::string> parts_;
};

}  // namespace DiduzIO
