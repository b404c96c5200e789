#pragma once

// The what-if tools on the desktop: hands the tool list its panels (the Monte Carlo input editor, the
// scenario manager and the question before the example replaces stored scenarios) and adds the tools to
// the What-If studio. Call before the analysis feature registers itself. Main thread.

namespace WhatIfTools {
void registerDesktop();
}
