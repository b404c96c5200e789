#pragma once

// What the Console and Scripts widgets share to draw their texts: UTF-8 to QString, a feature text looked
// up by key, the monospaced family, and emptying a layout of rebuilt rows.
//
// Main thread only.

#include <string_view>

#include <QFontDatabase>
#include <QLayout>
#include <QString>
#include <QWidget>

#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation::ConsoleStyle {

inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
inline QString T(std::string_view key) { return QString::fromStdString(AT(key)); }
inline QString monoFamily() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

// Takes every item out; the widgets are hidden at once and deleted later.
inline void clear(QLayout* rows) {
    while (auto* item = rows->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace FeatureAutomation::ConsoleStyle
