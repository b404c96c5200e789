/*
 * Wraps construction of the shared header label, so callers need only the `QLabel` interface.
 */
#include "FeatureAI/Views/SectionHeading.hpp"

#include <QLabel>

#include "DiduzUI/Views/SectionHeaderLabel.hpp"

namespace FeatureAI::Views {

QLabel* sectionHeader(const std::string& title, QWidget* parent) {
    return new DiduzUI::SectionHeaderLabel(title, parent);
}

}  // namespace FeatureAI::Views
