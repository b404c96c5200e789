/*
 * Puts text or cells on the system clipboard and tells later whether the program's last cell copy
 * is still there. Each write takes a new number; a cell write also stores process id and number as
 * the private format, which changeCount compares with the present mark.
 */
#include "DiduzUI/Views/QtPasteboard.hpp"

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace DiduzUI {

QtPasteboard::QtPasteboard() : clipboard_(QGuiApplication::clipboard()) {}

QByteArray QtPasteboard::mark() const {
    // The third write of process 4711 is marked "4711:3", so the same number from another running
    // instance does not match.
    return QByteArray::number(static_cast<qint64>(::getpid())) + ':' + QByteArray::number(static_cast<qint64>(writes_));
}

std::int64_t QtPasteboard::changeCount() const {
    const QMimeData* data = clipboard_->mimeData();
    if (writes_ > 0 && data && data->data(QString::fromLatin1(mimeType)) == mark()) return writes_;
    // Something else holds the clipboard: a count that no write of this program ever had.
    return -(++foreign_);
}

void QtPasteboard::write(const std::string& text, const std::string* html) {
    // Counted before mark() runs below, so the stored mark carries this write's own number.
    ++writes_;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (html) {
        data->setHtml(QString::fromStdString(*html));
        data->setData(QString::fromLatin1(mimeType), mark());
    }
    clipboard_->setMimeData(data);  // the clipboard owns it
}

void QtPasteboard::writeString(const std::string& text) { write(text, nullptr); }

void QtPasteboard::writeCells(const std::string& text, const std::string& html) { write(text, &html); }

std::optional<std::string> QtPasteboard::readHTML() const {
    const QMimeData* data = clipboard_->mimeData();
    if (!data || !data->hasHtml()) return std::nullopt;
    return data->html().toStdString();
}

std::optional<std::string> QtPasteboard::readString() const {
    const QMimeData* data = clipboard_->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

}  // namespace DiduzUI
