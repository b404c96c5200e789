#include "DiduzUI/Views/SymbolIcons.hpp"

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace DiduzUI {

namespace {
struct Entry {
    std::string_view symbol, icon;
};
// Sorted by symbol name. Bold, italic, underline and strikethrough are left to their letters, which
// read better at toolbar size than the theme's pictures of them.
constexpr Entry table[] = {
    {"arrow.clockwise", "view-refresh"},
    {"arrow.down", "go-down"},
    {"arrow.down.to.line", "go-bottom"},
    {"arrow.up", "go-up"},
    {"arrow.uturn.backward", "edit-undo"},
    {"arrow.uturn.forward", "edit-redo"},
    {"bolt", "system-run"},
    {"chart.bar", "x-office-presentation"},
    {"chart.bar.xaxis", "x-office-presentation"},
    {"chart.xyaxis.line", "x-office-presentation"},
    {"checkmark.circle", "emblem-default"},
    {"chevron.down", "go-down"},
    {"chevron.left", "go-previous"},
    {"chevron.right", "go-next"},
    {"chevron.up", "go-up"},
    {"circle", "media-record"},
    {"cylinder.split.1x2", "drive-harddisk"},
    {"doc.on.clipboard", "edit-paste"},
    {"doc.on.doc", "edit-copy"},
    {"doc.text", "x-office-document"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"flowchart", "applications-system"},
    {"folder", "folder"},
    {"function", "accessories-calculator"},
    {"gear", "preferences-system"},
    {"info.circle", "dialog-information"},
    {"magnifyingglass", "edit-find"},
    {"plus", "list-add"},
    {"plus.square.on.square", "edit-copy"},
    {"printer", "document-print"},
    {"rectangle.3.group", "x-office-drawing"},
    {"scissors", "edit-cut"},
    {"scope", "edit-select-all"},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.up", "document-send"},
    {"square.grid.3x3.square", "x-office-spreadsheet"},
    {"stop.circle", "process-stop"},
    {"stop.fill", "process-stop"},
    {"tablecells", "x-office-spreadsheet"},
    {"tag", "bookmark-new"},
    {"text.alignleft", "format-justify-left"},
    {"text.aligncenter", "format-justify-center"},
    {"text.alignright", "format-justify-right"},
    {"text.magnifyingglass", "edit-find"},
    {"trash", "edit-delete"},
    {"wand.and.stars", "applications-graphics"},
    {"waveform.path.ecg", "utilities-system-monitor"},
    {"xmark", "window-close"},
    {"xmark.octagon", "dialog-error"},
};
}  // namespace

std::string_view themeIconName(std::string_view symbol) {
    for (const auto& e : table)
        if (e.symbol == symbol) return e.icon;
    return {};
}

QIcon themeSymbolIcon(std::string_view symbol) {
    const std::string_view name = themeIconName(symbol);
    if (name.empty()) return QIcon();
    // The desktop's own theme comes first. Tango, which setup installs, has every name of the table in
    // plain pixmaps, so a session without a desktop theme (the offscreen and bare X platforms report
    // none, and search only Qt's resources) still shows the icons.
    static const bool themeReady = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        for (const QString& dir : QString::fromLocal8Bit(dataDirs.isEmpty() ? "/usr/local/share:/usr/share" : dataDirs)
                                      .split(u':', Qt::SkipEmptyParts)) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons)) paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("Tango"));
        else QIcon::setFallbackThemeName(QStringLiteral("Tango"));
        return true;
    }();
    (void)themeReady;
    return QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QIcon symbolIcon(std::string_view symbol) { return themeSymbolIcon(symbol); }

}  // namespace DiduzUI
