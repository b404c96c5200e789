#pragma once

// Keeps every pivot's stored anchor, output size and range source where they belong when rows or
// columns are inserted or deleted: a structural observer of the session's calculation engine that
// rewrites the pivot payloads inside the same undoable step. A pivot whose output the change destroys
// reads as never written, so no refresh clears cells it did not write.

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData::PivotAnchors {

void install(DiduzUI::WorkbookSession& session);

}  // namespace FeatureData::PivotAnchors
