#pragma once

// The what-if tools on the desktop: hands the tool list its panels (the Monte Carlo input editor, the
// scenario manager and the question before the example replaces stored scenarios) and adds the tools to
// the What-If studio. Call before the analysis feature registers itself. Main thread.

namespace DiduzUI {
class Workspace;
}

namespace WhatIfTools {
// Also registers the palette commands that load the shown tool's example values, run it and apply its
// solution ("analysis.whatif-example", "analysis.whatif-run", "analysis.whatif-apply").
void registerDesktop(DiduzUI::Workspace& workspace);
}
