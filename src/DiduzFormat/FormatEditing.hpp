#pragma once

#include <string>
#include <string_view>

namespace DiduzFormat {

// Produces and rewrites format codes for the format toolbar: more or fewer decimals, currency,
// percent and thousands formats. Pure; never fails.
namespace FormatEditing {

std::string increaseDecimals(std::string_view code);
std::string decreaseDecimals(std::string_view code);
// symbol + "#,##0" + decimals + "_);(" + symbol + "#,##0" + decimals + ")"; a symbol other than "$" or
// the empty text is written as a currency bracket "[$symbol]".
std::string currency(std::string_view symbol, int decimals);
std::string percent(int decimals);
std::string thousands(int decimals);

}  // namespace FormatEditing

}  // namespace DiduzFormat
