#pragma once

// What the automation layer needs to know about PDF bytes it produced or was handed: how many pages
// they hold. The reader is small and bounded on purpose: it follows the cross-reference data (tables or
// streams, with their /Prev chain), the trailer's /Root and the catalog's /Pages, walks the page tree,
// and gives up (0) on anything it cannot follow: bytes that are not PDF, a truncated file, a damaged
// cross-reference, a page tree that loops or is deeper than any real document. It never throws and
// never reads outside the bytes; callable from any thread.

#include <cstdint>
#include <string_view>

namespace DiduzAutomation::PDFFacts {

// The number of pages of the document; 0 when the bytes do not open as a PDF.
std::int64_t pageCount(std::string_view bytes);

}  // namespace DiduzAutomation::PDFFacts
