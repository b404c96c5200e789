#pragma once

// What the provider settings widgets add to the AI kit (internal to this module's widgets): the model's tones as badge tones, its badges
// as kit badges, a symbol as a label, the labelled figure chip, relative times and the key store's name
// inside a sentence. Main thread only.

#include <string>
#include <string_view>

#include <QLabel>

#include "AIModelsUI/ProviderSettingsTypes.hpp"
#include "AIModelsUI/Views/Kit.hpp"
#include "DiduzAI/ModelDescriptor.hpp"

namespace AIModelsUI::Detail {

std::string str(const QString& text);
void setPlainText(QLabel& label, const std::string& text);
// The symbol in `tint`, `size` points square: the page's own drawings of the key, the locks, the
// chevron and the turn arrow, else the kit's symbol; a symbol neither draws falls back to `fallback`.
QIcon settingsSymbol(std::string_view name, const QColor& tint, int size, std::string_view fallback = {});
// The symbol (as settingsSymbol draws it) as a label that assistive technology skips.
QLabel* symbolGlyph(std::string_view name, const QColor& tint, int size, QWidget* parent = nullptr);
BadgeTone badgeTone(Tone tone);
AIBadge* badge(const Badge& badge, QWidget* parent = nullptr);
// A labelled figure on the raised surface ("Models 1,204").
QWidget* metricChip(const std::string& label, const std::string& value, QWidget* parent = nullptr);
// `when` relative to now in words, in the user's locale ("2 hours ago", "yesterday"); "—" when the
// time cannot be told.
std::string relativeTime(DiduzAI::Date when);
// The key store's name as it reads inside a sentence: "the Secret Service", "the owner-only file".
std::string keyStorePhrase(const std::string& name);

}  // namespace AIModelsUI::Detail
