#include "DiduzUI/Views/SymbolIcons.hpp"

#include <QString>

namespace DiduzUI {

namespace {
struct Entry {
    std::string_view symbol, icon;
};
// Sorted by symbol name.
constexpr Entry table[] = {
    {"arrow.clockwise", "view-refresh"},
    {"arrow.uturn.backward", "edit-undo"},
    {"arrow.uturn.forward", "edit-redo"},
    {"bold", "format-text-bold"},
    {"bolt", "system-run"},
    {"chart.bar", "x-office-presentation"},
    {"checkmark.circle", "emblem-default"},
    {"chevron.down", "go-down"},
    {"chevron.left", "go-previous"},
    {"chevron.right", "go-next"},
    {"chevron.up", "go-up"},
    {"circle", "media-record"},
    {"doc.on.clipboard", "edit-paste"},
    {"doc.on.doc", "edit-copy"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"folder", "folder"},
    {"function", "accessories-calculator"},
    {"gear", "preferences-system"},
    {"info.circle", "dialog-information"},
    {"italic", "format-text-italic"},
    {"magnifyingglass", "edit-find"},
    {"plus", "list-add"},
    {"printer", "document-print"},
    {"scissors", "edit-cut"},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.up", "document-send"},
    {"stop.circle", "process-stop"},
    {"strikethrough", "format-text-strikethrough"},
    {"sum", "accessories-calculator"},
    {"tablecells", "x-office-spreadsheet"},
    {"text.alignleft", "format-justify-left"},
    {"text.aligncenter", "format-justify-center"},
    {"text.alignright", "format-justify-right"},
    {"trash", "edit-delete"},
    {"underline", "format-text-underline"},
    {"xmark", "window-close"},
    {"xmark.octagon", "dialog-error"},
};
}  // namespace

std::string_view themeIconName(std::string_view symbol) {
    for (const auto& e : table)
        if (e.symbol == symbol) return e.icon;
    return {};
}

QIcon symbolIcon(std::string_view symbol) {
    const std::string_view name = themeIconName(symbol);
    if (name.empty()) return QIcon();
    return QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace DiduzUI
