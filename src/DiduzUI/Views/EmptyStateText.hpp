#pragma once

// The text of an empty state (a pane or studio with nothing to show yet): wrapped and centred in a
// column of at most `maxWidth` pixels, and as tall as its lines need at the width it is given. A
// word-wrapped QLabel placed with an alignment in a box layout is given the height of its size hint,
// which Qt works out for a guessed width, so a message of three or more lines loses its top and bottom;
// this widget answers the layout's height-for-width question itself, at any width. Main thread only.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace DiduzUI {

class EmptyStateText : public QWidget {
    // (So that findChildren and qobject_cast tell it from other widgets.)
    Q_OBJECT
  public:
    EmptyStateText(const QString& text, const QFont& font, const QColor& color, int maxWidth, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The height the text takes at `width`: whole lines of the column min(width, maxWidth).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRect textBox(int width) const;
    QString text_;
    QColor color_;
    int maxWidth_;
};

}  // namespace DiduzUI
