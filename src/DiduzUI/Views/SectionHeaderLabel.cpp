#include "DiduzUI/Views/SectionHeaderLabel.hpp"

#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace DiduzUI {

SectionHeaderLabel::SectionHeaderLabel(const QString& title, QWidget* parent, double scale)
    : HeadingLabel(QString(), parent) {
    QFont font = chromeFont(SectionHeader::style, scale);
    font.setLetterSpacing(QFont::AbsoluteSpacing, SectionHeader::letterSpacing);
    setFont(font);
    QPalette tertiary = palette();
    tertiary.setColor(QPalette::WindowText, chromeColor(ZELK::Palette::textTertiary()));
    setPalette(tertiary);
    // A long caption takes a second line in a narrow pane rather than widening it.
    setWordWrap(true);
    setTitle(title);
}

void SectionHeaderLabel::setTitle(const QString& title) {
    title_ = title;
    setText(QString::fromStdString(SectionHeader::localized(title.toStdString()).shownText()));
    setAccessibleName(title);
}

}  // namespace DiduzUI
