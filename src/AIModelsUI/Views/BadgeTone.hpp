#pragma once

// The tones of the AI views' badges and inline notes, and the design-token colour of each.
// Main thread only (colours are resolved for the current appearance and contrast).

#include <QColor>

namespace AIModelsUI {

enum class BadgeTone { good, warn, bad, neutral, accent, indigo };

// good: success, warn: warning, bad: danger, neutral: secondary text, accent: accent text,
// indigo: the secondary accent.
QColor badgeColor(BadgeTone tone);

}  // namespace AIModelsUI
