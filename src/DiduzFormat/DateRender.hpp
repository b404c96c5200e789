#pragma once

#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzFormat/FormatSection.hpp"
#include "DiduzFormat/RenderBuffer.hpp"

namespace DiduzFormat {

namespace DateRenderer {

// The last day that renders: 31 December 9999 in the 1900 system (the same limit in the 1904 system).
inline constexpr long long maxSerialDay = 2'958'465;

// Writes a date serial through a date section. Returns false, having written nothing, when the serial
// is negative, not a number, or beyond the last supported day (also after the midnight carry).
bool render(const FormatSection& section, double serial, const FormatLocale& locale, bool date1904,
            RenderBuffer& buffer);

}  // namespace DateRenderer

}  // namespace DiduzFormat
