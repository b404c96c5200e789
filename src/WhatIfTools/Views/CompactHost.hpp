#pragma once

// Whether a widget is shown in the narrow What-If inspector (its tool forms are laid out compactly there)
// rather than in a studio.

#include <QWidget>

namespace WhatIfTools {

inline bool inCompactHost(const QWidget* w) {
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p->inherits("AnalysisKit::ToolInspectorView")) return true;
    return false;
}

}  // namespace WhatIfTools
