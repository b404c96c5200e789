// The templates feature's welcome provider: the chooser over the template library for the welcome
// window, and a template's workbook by id for the launch option.

#include <unicode/locid.h>

#include "App/TemplateChooser.hpp"
#include "DiduzTemplates/TemplateThumbnail.hpp"
#include "Shell/AppController.hpp"

namespace ZelkVedur {

namespace {

// The thumbnail as a QImage of its own pixels; made on the worker, wrapped for the screen on the main
// thread.
std::optional<QImage> thumbnail(const DiduzTemplates::WorkbookTemplate& t, const icu::Locale& locale) {
    auto image = DiduzTemplates::TemplateThumbnail::image(t, locale, 240, 132, 2);
    if (!image) return std::nullopt;
    QImage wrapped(image->pixels.data(), image->width, image->height, image->stride, QImage::Format_ARGB32_Premultiplied);
    QImage owned = wrapped.copy();
    owned.setDevicePixelRatio(2);
    return owned;
}

}  // namespace

void installTemplateWelcome() {
    WelcomeProvider provider;
    provider.templateWorkbook = [](const std::string& id) -> std::optional<std::pair<DiduzCore::WorkbookPtr, std::string>> {
        const auto* t = DiduzTemplates::TemplateLibrary::find(id);
        if (!t) return std::nullopt;
        const icu::Locale locale = icu::Locale::getDefault();
        return std::pair{t->build(locale), t->titleFor(locale)};
    };
    provider.makeChooser = [](std::function<void(DiduzCore::WorkbookPtr, std::optional<std::string>)> choose,
                              std::function<void()> openExisting) -> void* {
        return new TemplateChooser(std::move(choose), std::move(openExisting), icu::Locale::getDefault(), thumbnail);
    };
    Welcome::provider() = std::move(provider);
}

}  // namespace ZelkVedur
