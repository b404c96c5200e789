#pragma once

// Where the studio view presents its sheets: the consent sheet for a pending request (once per request;
// closing it answers Cancel), the restricted-mode explanation under its button, built from what the
// sandbox of this system provides.

class QWidget;

namespace FeaturePython {
class PythonStudioModel;
}

namespace FeaturePython::Views::StudioSheetsHost {

void presentConsent(PythonStudioModel& model, QWidget* parent);
void showRestrictedInfo(PythonStudioModel& model, QWidget* anchor);

}  // namespace FeaturePython::Views::StudioSheetsHost
