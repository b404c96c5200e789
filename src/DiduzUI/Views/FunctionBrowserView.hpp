#pragma once

// The functions pane of the inspector on the desktop: a search field and a category picker above the
// list of FunctionBrowserModel's shown entries, each row its signature and summary. A double click,
// Return on the current row, or the row's "Insert Function" menu item inserts the name into the cell
// edit; a single click does nothing. The list is rebuilt when the search text or the category change,
// and after a revision of the session when the catalogue itself changed (so the scroll position stays
// while the user types into the cell).
//
// Main thread only. The session must outlive the view.

#include <string>
#include <vector>

#include <QWidget>

#include "DiduzUI/Bars/FunctionBrowserModel.hpp"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace DiduzUI {

class FunctionBrowserView : public QWidget {
    Q_OBJECT
  public:
    explicit FunctionBrowserView(WorkbookSession& session, QWidget* parent = nullptr);
    ~FunctionBrowserView() override;

    FunctionBrowserModel& model() { return model_; }
    QLineEdit& searchField() { return *search_; }
    QComboBox& categoryPicker() { return *category_; }
    QListWidget& list() { return *list_; }
    // The name of a row (for its actions).
    static std::string name(const QListWidgetItem& item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void showMenu(const QPoint& at);

    FunctionBrowserModel model_;
    QLineEdit* search_ = nullptr;
    QComboBox* category_ = nullptr;
    QListWidget* list_ = nullptr;
    std::int64_t registeredCount_ = -1;  // of the last rebuild
    Subscription revisionWatch_;
};

}  // namespace DiduzUI
