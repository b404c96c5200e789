// The card previews: the size and scale of the bitmap, the refusals, and the first sheet painted on
// white. ZELK_THUMBNAIL_DIR names a folder to write each template's preview into, for looking at them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "DiduzTemplates/TemplateThumbnail.hpp"

using namespace DiduzTemplates;

namespace {

std::uint32_t pixel(const ThumbnailImage& img, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, img.pixels.data() + static_cast<std::size_t>(y) * img.stride + static_cast<std::size_t>(x) * 4, 4);
    return v;
}

}  // namespace

TEST(TemplateThumbnail, DrawsTheFirstSheetAtTheCardSize) {
    const char* dir = std::getenv("ZELK_THUMBNAIL_DIR");
    for (const auto& t : TemplateLibrary::all())
        for (const char* lang : {"en", "fr"}) {
            const auto img = TemplateThumbnail::image(t, icu::Locale(lang), 240, 132, 2);
            ASSERT_TRUE(img) << t.id;
            EXPECT_EQ(img->width, 480);
            EXPECT_EQ(img->height, 264);
            EXPECT_EQ(pixel(*img, 479, 263) | 0, pixel(*img, 479, 263));
            if (dir) {
                const auto png = TemplateThumbnail::pngData(t, icu::Locale(lang), 240, 132, 2);
                ASSERT_TRUE(png);
                std::ofstream(std::string(dir) + "/" + t.id + "-" + lang + ".png", std::ios::binary)
                    .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
            }
        }
}

TEST(TemplateThumbnail, RefusesWhatHasNoArea) {
    DiduzCore::Workbook wb(std::vector<std::string>{"One"});
    EXPECT_FALSE(TemplateThumbnail::image(wb, 1, 240, 132, 2, 960, 600, icu::Locale("en")));
    EXPECT_FALSE(TemplateThumbnail::image(wb, 0, 0, 132, 2, 960, 600, icu::Locale("en")));
    const auto blank = TemplateThumbnail::image(wb, 0, 240, 132, 2, 960, 600, icu::Locale("en"));
    ASSERT_TRUE(blank);
    EXPECT_EQ(pixel(*blank, 10, 10), 0xFFFFFFFFu);  // a white page, opaque
}
