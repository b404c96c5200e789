#pragma once

// The auditor pane of a window: runs model audits and lists their findings in groups with a detail view;
// the full layout in the studio placement, the compact one in the bottom placement, over one model per
// session. Main thread.

#include <memory>

#include <QPointer>
#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Auditor/AuditorModel.hpp"

class QLabel;
class QTreeWidget;
class QVBoxLayout;

namespace FeatureAudit {

class AuditorPane : public QWidget {
    Q_OBJECT
  public:
    AuditorPane(DiduzUI::WorkbookSession& session, bool compact, QWidget* parent = nullptr);
    ~AuditorPane() override;

    static std::string duration(double seconds);
    // The group's title as the pane shows it for the current grouping.
    static std::string title(const FindingsFilter::Group& group, FindingsFilter::Grouping grouping);
    AuditorModel& model() { return *model_; }
    bool compact() const { return compact_; }
    // Selects the finding's cells (and leaves the studio when `reveal`), then names it in the status bar.
    void showFinding(const Audit::AuditFinding& finding, bool reveal);
    // Writes the Markdown report to `path` atomically; false (and the old file kept) on failure.
    bool exportMarkdown(const std::string& path, std::string* error = nullptr);
    void runAudit();

  private:
    void rebuild();
    QWidget* commandBar();
    QWidget* compactBar();
    QWidget* filterBar();
    QWidget* content();
    QWidget* detail();
    void exportWithDialog();

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    bool compact_;
    std::shared_ptr<AuditorModel> model_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> body_;
    DiduzUI::Subscription modelWatch_, sessionWatch_;
    std::optional<std::string> shownSelection_;
    std::int64_t shownRevision_ = -1;
    bool rebuilding_ = false;
};

}  // namespace FeatureAudit
