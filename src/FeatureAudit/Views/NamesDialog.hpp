#pragma once

// The Named Ranges dialog: the workbook's visible names with a preview of their value; the selected name
// can be re-pointed, gone to or deleted, and new workbook-wide names are added from a typed name and
// reference, pre-filled from the selection. Every change is one undoable edit. Main thread.
//
// The list is rebuilt only when the workbook's content revision (or the dialog's own change counter)
// moves: a keystroke in a field redraws the note, not the list of entries.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Formula/NameRules.hpp"

class QLineEdit;
class QTreeWidget;
class QPushButton;
class QVBoxLayout;

namespace FeatureAudit {

class NamesDialog : public QWidget {
    Q_OBJECT
  public:
    NamesDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent = nullptr);
    // Opens the dialog as a sheet on the session's window (600 × 480 points).
    static void present(DiduzUI::WorkbookSession& session);

    const std::vector<NameActions::Entry>& entries();
    const std::optional<std::string>& problem() const { return problem_; }
    void selectKey(std::optional<std::string> key);
    void add();
    void save();
    void goToSelected();
    void deleteSelected();
    std::int64_t entryBuilds() const { return entryBuilds_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void refreshNote();
    const NameActions::Entry* selected();

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    std::optional<std::string> selectedKey_;
    std::optional<std::string> problem_;
    std::int64_t tick_ = 0;
    // Entries cached for one (content revision, tick).
    std::vector<NameActions::Entry> entries_;
    std::optional<std::pair<std::int64_t, std::int64_t>> entriesKey_;
    std::int64_t entryBuilds_ = 0;

    QVBoxLayout* top_ = nullptr;
    QWidget* listArea_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLineEdit* editReference_ = nullptr;
    QPushButton* update_ = nullptr;
    QLineEdit* newName_ = nullptr;
    QLineEdit* newReference_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* note_ = nullptr;
    QVBoxLayout* noteHost_ = nullptr;
};

}  // namespace FeatureAudit
