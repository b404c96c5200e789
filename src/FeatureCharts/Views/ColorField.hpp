#pragma once

// The inspector's field for an optional colour: a swatch of the colour (or of the colour the chart would
// choose while none is set), "Automatic" or an Auto button that goes back to it, and a popover beside
// the swatch with the chart's palette, a row of neutral and signal colours and a hexadecimal entry.
// Every choice is applied at once through `live`; the popover stays open for the next one.

#include <functional>
#include <optional>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "DiduzCore/Model/RGBA.hpp"

namespace FeatureCharts {

class CommitField;

namespace HexReading {
// "#0891b2", "0891B2" (blanks trimmed, every "#" dropped): the opaque colour; nothing unless exactly six
// hexadecimal digits are left.
std::optional<DiduzCore::RGBA> read(std::string_view text);
}  // namespace HexReading

class ColorField : public QWidget {
    Q_OBJECT
  public:
    using Live = std::function<void(std::optional<DiduzCore::RGBA>)>;
    ColorField(const QString& label, Live live, QWidget* parent = nullptr);
    // The colour shown: `color`, or `fallback` while it is absent; the palette of the first swatch row.
    void setColor(std::optional<DiduzCore::RGBA> color, DiduzCore::RGBA fallback, const std::vector<DiduzCore::RGBA>& palette);

    static const std::vector<DiduzCore::RGBA>& neutrals();
    QToolButton& swatch() { return *swatch_; }
    QToolButton& automatic() { return *auto_; }
    QLabel& automaticText() { return *autoText_; }
    // The popover while it is open, else null.
    QFrame* popover() const { return popover_; }
    void openPopover();

  private:
    void rebuildPopover();
    QString label_;
    Live live_;
    std::optional<DiduzCore::RGBA> color_;
    DiduzCore::RGBA fallback_;
    std::vector<DiduzCore::RGBA> palette_;
    QToolButton* swatch_;
    QToolButton* auto_;
    QLabel* autoText_;
    QFrame* popover_ = nullptr;
};

}  // namespace FeatureCharts
