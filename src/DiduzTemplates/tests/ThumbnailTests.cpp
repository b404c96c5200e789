// The card previews: the size and scale of the bitmap, the refusals, and the first sheet painted on
// white, each template's preview in English and French compared with the committed picture
// (ZELK_UPDATE_GOLDENS=1 writes them anew).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>

#include "DiduzTemplates/TemplateThumbnail.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"

using namespace DiduzTemplates;

namespace {

std::uint32_t pixel(const ThumbnailImage& img, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, img.pixels.data() + static_cast<std::size_t>(y) * img.stride + static_cast<std::size_t>(x) * 4, 4);
    return v;
}

}  // namespace

TEST(TemplateThumbnail, DrawsTheFirstSheetAtTheCardSizeAsCommitted) {
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    const bool updating = update && *update && std::string(update) != "0";
    for (const auto& t : TemplateLibrary::all())
        for (const char* lang : {"en", "fr"}) {
            auto img = TemplateThumbnail::image(t, icu::Locale(lang), 240, 132, 2);
            ASSERT_TRUE(img) << t.id;
            EXPECT_EQ(img->width, 480);
            EXPECT_EQ(img->height, 264);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(img->pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                           img->width, img->height, img->stride);
            const auto problem = DiduzUI::checkGolden(
                surface, std::filesystem::path(ZELK_TEST_FIXTURES) / "thumbnails" / (t.id + "-" + lang + ".png"), updating, 0.01);
            cairo_surface_destroy(surface);
            EXPECT_FALSE(problem) << t.id << " " << lang << ": " << *problem;
        }
}

TEST(TemplateThumbnail, PreviewsDrawnOnSeveralThreadsAtOnceAreTheSame) {
    // A preview shapes its texts and lays out its charts on threads of the pool; previews drawn side by
    // side, as the chooser draws its cards, come out as when drawn one by one.
    std::vector<std::shared_ptr<DiduzCore::Workbook>> built;
    std::vector<std::vector<std::uint8_t>> alone;
    for (const auto& t : TemplateLibrary::all()) {
        built.push_back(t.build(icu::Locale("fr")));
        alone.push_back(TemplateThumbnail::image(*built.back(), icu::Locale("fr"), 240, 132, 2)->pixels);
    }
    std::vector<std::vector<std::uint8_t>> together(built.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < built.size(); ++i)
        threads.emplace_back([&, i] { together[i] = TemplateThumbnail::image(*built[i], icu::Locale("fr"), 240, 132, 2)->pixels; });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(together[i], alone[i]) << TemplateLibrary::all()[i].id;
}

TEST(TemplateThumbnail, RefusesWhatHasNoArea) {
    DiduzCore::Workbook wb(std::vector<std::string>{"One"});
    EXPECT_FALSE(TemplateThumbnail::image(wb, 1, 240, 132, 2, 960, 600, icu::Locale("en")));
    EXPECT_FALSE(TemplateThumbnail::image(wb, 0, 0, 132, 2, 960, 600, icu::Locale("en")));
    const auto blank = TemplateThumbnail::image(wb, 0, 240, 132, 2, 960, 600, icu::Locale("en"));
    ASSERT_TRUE(blank);
    EXPECT_EQ(pixel(*blank, 10, 10), 0xFFFFFFFFu);  // a white page, opaque
}
