#pragma once

// Reading the two comment forms of a worksheet: legacy notes and threaded comments.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Comment.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

namespace DiduzIO::XLSXDetail {

using CommentList = std::vector<std::pair<DiduzCore::CellRef, DiduzCore::CellComment>>;

/// Notes of a legacy comments part, in document order; every text is charged to the meter. Counts into
/// `formattedNotes`, when given, the notes whose text is formatted in parts (runs of different formats, or
/// a bold, italic, underlined or struck-out run), which the model holds as plain text. Throws the SAX
/// reader's error, and the meter's.
CommentList readComments(std::span<const std::uint8_t> part, std::string_view name, LoadMeter& meter,
                         std::int64_t* formattedNotes = nullptr);
/// How many notes of a legacy VML drawing are shown at all times (`x:Visible` in a note's client data).
/// Throws the SAX reader's error.
std::int64_t visibleNotes(std::span<const std::uint8_t> part, std::string_view name);
/// Threaded comments, one per cell with its replies folded in, and the number of replies merged.
std::pair<CommentList, std::int64_t> readThreadedComments(std::span<const std::uint8_t> part, std::string_view name,
                                                          const std::map<std::string, std::string>& persons,
                                                          LoadMeter& meter);

}  // namespace DiduzIO::XLSXDetail
