#include "FeatureData/Views/DatasetLines.hpp"

#include <filesystem>

#include <QPainter>
#include <QPixmap>

#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Core/LinkedDataTrust.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

namespace FeatureData::DatasetLines {

namespace {
std::string formatName(DiduzData::DataFileFormat format) {
    using F = DiduzData::DataFileFormat;
    switch (format) {
        case F::csv: return "CSV";
        case F::tsv: return "TSV";
        case F::parquet: return "Parquet";
        case F::json: return "JSON";
        case F::jsonLines: return "JSON Lines";
        case F::sqlite: return "SQLite";
        case F::duckdb: return "DuckDB";
        case F::arrowIPC: return "Arrow IPC";
    }
    return {};
}

}  // namespace

std::string source(const DatasetEntry& e) {
    switch (e.status.kind) {
        case DatasetStatus::Kind::missingSource:
            return L("Source not found: %@", {std::filesystem::path(e.status.detail).filename().string()});
        case DatasetStatus::Kind::failed: return e.status.detail;
        case DatasetStatus::Kind::needsApproval:
            return e.descriptor ? LinkedDataRequest(*e.descriptor).line() : L("Waiting for your approval");
        case DatasetStatus::Kind::loading:
            if (!e.info) return L("Loading\u2026");
            break;
        case DatasetStatus::Kind::ready: break;
    }
    if (!e.descriptor) return L("Created in the data engine");
    if (const auto* f = std::get_if<DatasetDescriptor::File>(&e.descriptor->origin)) {
        std::string line = f->lazy ? L("%@ view", {formatName(f->format)}) : formatName(f->format);
        if (e.info && e.info->sourceBytes) line += " \u00B7 " + Fmt::bytes(*e.info->sourceBytes);
        return line + " \u00B7 " + std::filesystem::path(f->path).filename().string();
    }
    if (const auto* r = std::get_if<DatasetDescriptor::Range>(&e.descriptor->origin)) return L("Worksheet range %@", {r->range.a1()});
    return L("Saved query result");
}

std::string size(const DatasetEntry& e, const DataWorkspace& ws) {
    if (!e.info) return {};
    const auto rows = ws.rowCount(e.name);
    return (rows ? L("%@ rows", {Fmt::count(*rows)}) : L("counting\u2026")) + " \u00B7 " +
           L("%@ cols", {Fmt::count(static_cast<std::int64_t>(e.info->columns.size()))});
}

std::string_view symbol(const DatasetEntry& e) {
    switch (e.status.kind) {
        case DatasetStatus::Kind::missingSource: return "exclamationmark.triangle.fill";
        case DatasetStatus::Kind::failed: return "xmark.octagon.fill";
        case DatasetStatus::Kind::needsApproval: return "hand.raised.fill";
        default: break;
    }
    if (e.info && e.info->kind == DiduzData::DatasetKind::view) return "eye";
    if (e.descriptor && std::holds_alternative<DatasetDescriptor::Range>(e.descriptor->origin)) return "tablecells";
    if (e.descriptor && std::holds_alternative<DatasetDescriptor::Query>(e.descriptor->origin)) return "terminal";
    return "cylinder.split.1x2";
}

std::string count(const DatasetEntry& e, const DataWorkspace& ws) {
    if (const auto rows = ws.rowCount(e.name)) return Fmt::count(*rows);
    return e.info ? "\u2026" : "!";
}

QIcon icon(const DatasetEntry& e) {
    const auto name = symbol(e);
    if (QIcon themed = DiduzUI::symbolIcon(name); !themed.isNull()) return themed;
    namespace Z = DiduzUI::ZELK::Tokens;
    const bool usable = e.status.kind == DatasetStatus::Kind::ready || e.status.kind == DatasetStatus::Kind::loading;
    const auto& tint = e.status.kind == DatasetStatus::Kind::failed ? Z::danger : usable ? Z::textSecondary : Z::warning;
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF box(0, 0, 16, 16);
    // Where the chrome draws no such symbol either (the raised hand, the eye), a warning triangle marks a
    // dataset that waits, and a linked view keeps the symbol of a file.
    if (!DiduzUI::paintChromeSymbol(p, box, name, QColor(Studio::color(tint)), 1.3)) {
        if (usable) return DiduzUI::symbolIcon("cylinder.split.1x2");
        DiduzUI::paintChromeSymbol(p, box, "exclamationmark.triangle.fill", QColor(Studio::color(tint)), 1.3);
    }
    p.end();
    return QIcon(pixmap);
}

}  // namespace FeatureData::DatasetLines
