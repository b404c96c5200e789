#pragma once

// Rewriting a CSV or TSV file in place without touching what did not change: the fields a new text shares
// with the text the file would have been written as before keep the file's own bytes (its quoting, its
// number texts such as "1.234,56", "+1" or "1e3"), so that a save changes only the cells that changed.

#include <optional>
#include <string>
#include <string_view>

namespace DiduzIO::CSVRewrite {

// The text `after` (the file as the writer gives it now) with each record that equals the same record of
// `before` (as the writer gave it before the change) replaced by that record of `original` (the file's
// bytes), and within the other records each such field replaced by the original's field. Records and
// fields are split as the CSV reader splits them, with `delimiter`; records of `original` past the end of
// `after` are kept. The three texts are in the same byte encoding, one that keeps ASCII as it is. With a
// `lineEnd`, every record that ends in a line end ends in that one (line breaks inside quoted fields are
// field content and stay); without one, a kept record keeps the file's own.
std::string keepUnchanged(std::string_view original, std::string_view before, std::string_view after,
                          char delimiter, std::optional<std::string_view> lineEnd = std::nullopt);

}  // namespace DiduzIO::CSVRewrite
