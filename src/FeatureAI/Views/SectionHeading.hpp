#pragma once

// The sidebar's section header, the window's shared one (DiduzUI::SectionHeaderLabel): its title in upper
// case, small and semibold in the tertiary text colour, read by a screen reader as a heading. Every section
// of the sidebar, the AI Studio's inspector, the model list and the sharing review is captioned by it.
//
// Main thread only.

#include <string>

class QLabel;
class QWidget;

namespace FeatureAI::Views {

QLabel* sectionHeader(const std::string& title, QWidget* parent);

}  // namespace FeatureAI::Views
