#pragma once

// The inspector pane that explains the active cell: address and value, a pattern warning, the formula in
// colours, its error, its steps, the comparison with its neighbours, and the cells it reads and that read
// it. The insight is rebuilt only when the sheet, the cell or the content revision changes, and read
// through withCurrentValues (while a pass runs it keeps the last one, marked "Calculating…"). Main thread.

#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QScrollArea>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Formula/FormulaInsight.hpp"

namespace FeatureAudit {

class FormulaPane : public QScrollArea {
    Q_OBJECT
  public:
    explicit FormulaPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    const std::optional<FormulaInsight>& insight() const { return insight_; }
    std::int64_t builds() const { return builds_; }
    void refresh();
    // The formula as rich text in the highlighter's colours.
    static QString colored(const std::string& formula, const std::vector<Audit::FormulaHighlighter::Span>& spans);
    // One side of a formula diff as rich text: "=", the equal tokens in the secondary colour, the tokens of
    // kind `showing` marked (danger for added, success for removed: colour, a 14% background and an
    // underline); tokens of the other side are left out.
    static QString coloredDiff(const Audit::FormulaDiff& diff, Audit::FormulaDiff::Kind showing);

  private:
    void rebuild();
    QWidget* header(QWidget* parent);
    QWidget* links(QWidget* parent, const std::string& title, const std::vector<FormulaInsight::Link>& list,
                   const std::string& empty, const char* id, const std::string& footer);
    QWidget* errorSection(QWidget* inner, const Audit::ErrorExplanation& e);
    QWidget* stepsSection(QWidget* inner, const Audit::FormulaExplanation& x);
    QWidget* comparisonSection(QWidget* inner, const FormulaInsight& in);
    void jump(std::int64_t sheet, const DiduzCore::RangeRef& range);

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::string key_;
    std::optional<FormulaInsight> insight_;
    bool calculating_ = false;
    bool showAllSteps_ = false;
    std::int64_t builds_ = 0;
    DiduzUI::Subscription watch_;
    bool queued_ = false;
};

}  // namespace FeatureAudit
