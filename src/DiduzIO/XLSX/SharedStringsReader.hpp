#pragma once

// The SAX handler of the shared-string part: plain texts in document order (rich runs joined,
// phonetic runs left out), each item charged to the load budget as it ends.

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO {

class SharedStringsReader final : public SAXHandler {
  public:
    /// `meter` may be null (no accounting). The meter must outlive the reader.
    SharedStringsReader(std::int64_t maxStrings, LoadMeter* meter) : maxStrings_(maxStrings), meter_(meter) {}

    /// The table as text values, so that every cell that uses an entry shares its storage.
    std::vector<DiduzCore::Value> strings;
    bool sawRichText = false;

    void start(std::string_view name, const XMLAttributes& attributes) override;
    /// Throws DiduzIOError.limitExceeded (too many entries, cell text, memory, expansion) or cancelled.
    void end(std::string_view name) override;
    /// Throws the cell-text limit as soon as an item grows past it, before it is held in full.
    void text(std::string_view piece) override;
    bool wantsText() const override { return inT_ && phonetic_ == 0; }

  private:
    std::int64_t maxStrings_;
    LoadMeter* meter_;
    std::string current_;
    bool inT_ = false;
    int phonetic_ = 0;
};

}  // namespace DiduzIO
