#pragma once

// A swatch of what a conditional-format rule does to a cell, from the rule's definition alone (it never
// evaluates the rule or reads a sheet): its colour-scale gradient, data bars, its icons in order, or a
// text sample in its fill and text style. The small form (46 × 20) heads each row of the rules pane; the
// large form (34 high, as wide as its place) is the rule editor's live preview. Hidden from
// accessibility: the rows and the editor describe the rule in words.

#include <vector>

#include <QImage>
#include <QWidget>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "FeatureAudit/Rules/IconSets.hpp"

namespace FeatureAudit {

// The icons drawn through the grid's own glyphs, side by side in squares of `size` points `gap` apart.
QImage iconRow(const std::vector<IconSets::Icon>& icons, double size, double gap, qreal ratio);

class RulePreview : public QWidget {
    Q_OBJECT
  public:
    RulePreview(DiduzCore::ConditionalFormat rule, bool large, QWidget* parent = nullptr);
    void setRule(DiduzCore::ConditionalFormat rule);
    const DiduzCore::ConditionalFormat& rule() const { return rule_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    DiduzCore::ConditionalFormat rule_;
    bool large_;
};

}  // namespace FeatureAudit
