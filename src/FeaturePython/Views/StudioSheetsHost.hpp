#pragma once

// Where the studio view presents its sheets over the window's model: the consent sheet for a pending
// request (once per request; closing it any other way answers Cancel), "Packages & Environment" for the
// chosen interpreter, and the restricted-mode explanation under its button. The restricted-mode facts come
// from what the sandbox of this system provides, probed once.

class QWidget;

namespace FeaturePython {
class PythonStudioModel;
struct SandboxCapabilities;
}

namespace FeaturePython::Views::StudioSheetsHost {

const SandboxCapabilities& capabilities();
void presentConsent(PythonStudioModel& model, QWidget* parent);
void presentEnvironment(PythonStudioModel& model, QWidget* parent);
// The explanation opens below `anchor`, its right edge on the anchor's; it closes on a click elsewhere
// (a click on the anchor only closes it) and is deleted when it closes.
QWidget* showRestrictedInfo(PythonStudioModel& model, QWidget* anchor);

}  // namespace FeaturePython::Views::StudioSheetsHost
