#pragma once

// The sidebar draws with the AI presentation kit of the model manager module: these are its names in
// the sidebar's namespace, not a copy.

#include "AIModelsUI/Views/Kit.hpp"
#include "FeatureAI/Localization.hpp"

namespace FeatureAI::Views {

using AIModelsUI::AIBadge;
using AIModelsUI::AICard;
using AIModelsUI::CapabilityChips;
using AIModelsUI::Chip;
using AIModelsUI::LocalityBadge;
using AIModelsUI::ProviderMark;
using AIModelsUI::clearLayout;
using AIModelsUI::color;
using AIModelsUI::hairline;
using AIModelsUI::makeSelectable;
using AIModelsUI::plainLabel;
using AIModelsUI::plainToolTip;
using AIModelsUI::qs;
using AIModelsUI::setPlainToolTip;
using AIModelsUI::smallButton;
using AIModelsUI::symbolIcon;
using AIModelsUI::symbolLabel;
using AIModelsUI::systemFont;
using AIModelsUI::tokenFont;

}  // namespace FeatureAI::Views
