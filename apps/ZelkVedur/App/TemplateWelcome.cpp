// The templates feature's welcome provider: the chooser over the template library for the welcome
// window, and a template's workbook by id for the launch option.

#include <chrono>
#include <future>
#include <mutex>

#include <QApplication>
#include <QFontMetrics>

#include <unicode/locid.h>

#include "App/TemplateChooser.hpp"
#include "DiduzTemplates/TemplateThumbnail.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "Shell/AppController.hpp"

namespace ZelkVedur {

namespace {

// The thumbnail as a QImage of its own pixels; made on the worker, wrapped for the screen on the main
// thread.
std::optional<QImage> thumbnail(const DiduzTemplates::WorkbookTemplate&, const DiduzCore::Workbook& built,
                                const icu::Locale& locale) {
    auto image = DiduzTemplates::TemplateThumbnail::image(built, locale, 240, 132, 2);
    if (!image) return std::nullopt;
    QImage wrapped(image->pixels.data(), image->width, image->height, image->stride, QImage::Format_ARGB32_Premultiplied);
    QImage owned = wrapped.copy();
    owned.setDevicePixelRatio(2);
    return owned;
}

// The launch's template, being built: its id and the build to come, taken once.
struct LaunchBuild {
    std::mutex mutex;
    std::string id;
    std::future<DiduzTemplates::CalculatedBuild> workbook;
};

LaunchBuild& launchBuild() {
    static LaunchBuild build;
    return build;
}

// While the launch's template is still building, the toolkit finds and loads the faces the window's
// texts are set in, which the window's first layout and paint would otherwise wait for; none once it is built.
void loadFacesWhileBuilding(const std::future<DiduzTemplates::CalculatedBuild>& build) {
    const auto built = [&] { return build.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (built()) return;
    QFontMetrics(QApplication::font()).boundingRect(QStringLiteral("Ag"));
    using DiduzUI::ZELK::TextStyle;
    for (auto style = TextStyle::overline; style <= TextStyle::monoSmall && !built();
         style = static_cast<TextStyle>(static_cast<int>(style) + 1))
        QFontMetrics(DiduzUI::chromeFont(style, 1.0)).boundingRect(QStringLiteral("Ag"));
}

}  // namespace

void prepareLaunchTemplate(const std::string& id) {
    const auto* t = DiduzTemplates::TemplateLibrary::find(id);
    if (!t) return;
    auto& launch = launchBuild();
    std::lock_guard lock(launch.mutex);
    if (launch.id == id && launch.workbook.valid()) return;
    launch.id = id;
    launch.workbook = std::async(std::launch::async, [t, locale = icu::Locale::getDefault()] { return t->buildCalculated(locale); });
}

void installTemplateWelcome() {
    WelcomeProvider provider;
    provider.templateWorkbook = [](const std::string& id) -> std::optional<MadeTemplate> {
        const auto* t = DiduzTemplates::TemplateLibrary::find(id);
        if (!t) return std::nullopt;
        const icu::Locale locale = icu::Locale::getDefault();
        {
            auto& launch = launchBuild();
            std::lock_guard lock(launch.mutex);
            if (launch.id == id && launch.workbook.valid()) {
                launch.id.clear();
                loadFacesWhileBuilding(launch.workbook);
                return MadeTemplate{launch.workbook.get().engine, t->titleFor(locale)};
            }
        }
        return MadeTemplate{t->buildCalculated(locale).engine, t->titleFor(locale)};
    };
    provider.makeChooser = [](std::function<void(DiduzCore::WorkbookPtr, std::optional<std::string>)> choose,
                              std::function<void()> openExisting) -> void* {
        return new TemplateChooser(std::move(choose), std::move(openExisting), icu::Locale::getDefault(), thumbnail);
    };
    Welcome::provider() = std::move(provider);
}

}  // namespace ZelkVedur
