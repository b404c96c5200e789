#pragma once

// The built-in lists that fill series continue cyclically: weekdays, months and quarters, in English and
// French. Items are stored as written (capitalised English, lower-case French, UTF-8); callers compare
// lower-cased texts.

#include <string>
#include <vector>

namespace DiduzCore {

struct FillLists {
    FillLists() = delete;

    // The eight lists, in order: English weekdays, short weekdays, months, short months; French weekdays,
    // months; quarters Q1-Q4; quarters T1-T4. Built on first use, once, shared and immutable.
    static const std::vector<std::vector<std::string>>& lists();
};

}  // namespace DiduzCore
