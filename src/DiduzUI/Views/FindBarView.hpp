#pragma once

// The find and replace bar on the desktop: a floating card with the find field, the match status,
// Previous, Next and Close, the replace field with Replace All, and the four options. It shows the
// window's FindBar model and calls it; Return in the find field searches onward and Escape anywhere in
// the card closes it.
//
// Main thread only.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "DiduzUI/Shell/FindBar.hpp"

namespace DiduzUI {

class FindBarView : public QWidget {
    Q_OBJECT
  public:
    FindBarView(FindBar& model, QWidget* parent = nullptr);

    // Brings the fields, the options and the status in line with the model.
    void refresh();
    QLineEdit& findField() { return *find_; }
    QLineEdit& replaceField() { return *replace_; }
    QLabel& statusLabel() { return *status_; }
    QPushButton& replaceAllButton() { return *replaceAll_; }
    QCheckBox& option(int index) { return *options_[index]; }
    // The floating card's shadow. A fade takes the widget's one graphics effect for its time and puts
    // the shadow back after.
    void castShadow();

  Q_SIGNALS:
    // The content's size changed (a longer status text): the owner places the bar again.
    void sizeChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FindBar& model_;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* replaceAll_ = nullptr;
    QCheckBox* options_[4] = {};
};

}  // namespace DiduzUI
