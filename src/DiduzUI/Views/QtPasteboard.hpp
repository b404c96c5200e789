#pragma once

// The desktop clipboard as the session's pasteboard. Copied cells go out as plain text with tabs and
// line feeds, as an HTML table for other spreadsheets, and with a private mark of this program: while
// the clipboard still holds this program's own mark, a paste uses the session's clip (formulas,
// styles, merges); after anything else was copied, by this program's plain writes or another
// program, the change count differs and the session pastes the clipboard's text.
//
// One instance may serve every session of the process. Main thread only.

#include <QByteArray>

#include "DiduzUI/Session/Pasteboard.hpp"

class QClipboard;

namespace DiduzUI {

class QtPasteboard final : public Pasteboard {
  public:
    // The private format's MIME type; its data is an id of the write (process and count).
    static constexpr const char* mimeType = "application/x-zelk-vedur-cells";

    QtPasteboard();
    std::int64_t changeCount() const override;
    void writeString(const std::string& text) override;
    void writeCells(const std::string& text, const std::string& html) override;
    std::optional<std::string> readString() const override;
    std::optional<std::string> readHTML() const override;

  private:
    void write(const std::string& text, const std::string* html);
    QByteArray mark() const;

    QClipboard* clipboard_;
    std::int64_t writes_ = 0;
    mutable std::int64_t foreign_ = 0;
};

}  // namespace DiduzUI
