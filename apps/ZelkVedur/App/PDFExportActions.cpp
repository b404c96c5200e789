/*
 * Adds two PDF export commands to the workspace, both built from one small table and one handler
 * maker that differ only in id, title, order and the all-sheets flag.
 */
#include "App/PDFExportActions.hpp"

#include "App/Application.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace ZelkVedur {

void registerPDFExportActions(Application& app, DiduzUI::Workspace& workspace) {
    // The palette hands over the window's session; the export works on the document that owns it.
    auto exporting = [&app](bool allSheets) {
        return [&app, allSheets](DiduzUI::WorkbookSession& session) {
            // Sessions are compared by address. The first match exports and ends the search; a
            // session that belongs to no listed document does nothing.
            for (const auto& document : app.documents().documents())
                if (document->session().get() == &session) return app.exportPDF(*document, allSheets);
        };
    };
    struct Row {
        const char* id;
        const char* title;
        bool allSheets;
    };
    // Counts up per row, giving 90 and then 91.
    int order = 90;
    for (const Row& row : {Row{"pdf.export", "Export as PDF\u2026", false},
                           Row{"pdf.exportAll", "Export All Sheets as PDF\u2026", true}}) {
        DiduzUI::WorkspaceAction action;
        action.id = row.id;
        action.title = row.title;
        action.systemImage = "doc.richtext";
        action.group = DiduzUI::WorkspaceAction::Group::tools;
        action.order = order++;
        action.perform = exporting(row.allSheets);
        workspace.registerAction(std::move(action));
    }
}

}  // namespace ZelkVedur
