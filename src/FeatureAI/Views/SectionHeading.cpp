#include "FeatureAI/Views/SectionHeading.hpp"

#include <QLabel>

#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAI/Views/AIKit.hpp"

namespace FeatureAI::Views {

QLabel* sectionHeader(const std::string& title, QWidget* parent) {
    namespace P = DiduzUI::ZELK::Palette;
    auto* label = plainLabel(DiduzUI::SectionHeader::localized(title).shownText(),
                             systemFont(10, QFont::DemiBold), color(P::textTertiary()), false, parent);
    DiduzUI::setAccessibleHeading(*label);
    return label;
}

}  // namespace FeatureAI::Views
