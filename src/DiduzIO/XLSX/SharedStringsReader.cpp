/*
 * Collects each shared string item into one buffer: start clears it at "si", text appends the
 * pieces, and end stores the result. The order of items is kept because cells refer to them by
 * index.
 */
#include "DiduzIO/XLSX/SharedStringsReader.hpp"

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO {

void SharedStringsReader::start(std::string_view name, const XMLAttributes&) {
    if (name == "si") current_.clear();
    else if (name == "t") inT_ = true;
    else if (name == "r") sawRichText = true;
    else if (name == "rPh") ++phonetic_;
}

void SharedStringsReader::text(std::string_view piece) {
    // The size is tested before appending, so an oversized piece is never copied into the buffer.
    if (meter_ && static_cast<std::int64_t>(current_.size() + piece.size()) > meter_->budget().maxCellTextBytes)
        meter_->addCellText(static_cast<std::int64_t>(current_.size() + piece.size()));  // throws
    current_.append(piece);
}

void SharedStringsReader::end(std::string_view name) {
    if (name == "t") {
        inT_ = false;
    } else if (name == "rPh") {
        if (phonetic_ > 0) --phonetic_;
    } else if (name == "si") {
        // The test precedes the insertion: with a limit of 2, the third item throws.
        if (static_cast<std::int64_t>(strings.size()) >= maxStrings_)
            throw DiduzIOError::limitExceeded(
                LoadLimit::cells,
                "The shared string table has more than " + std::to_string(maxStrings_) + " entries");
        if (meter_) {
            meter_->addCellText(static_cast<std::int64_t>(current_.size()));
            meter_->addBytes(32);
            meter_->tick();
        }
        // Unescaping waits for the whole item, since an escape such as "_x000D_" may arrive split
        // between pieces.
        strings.push_back(DiduzCore::Value::text(XMLText::ooxmlUnescape(current_)));
        current_.clear();
    }
}

}  // namespace DiduzIO
