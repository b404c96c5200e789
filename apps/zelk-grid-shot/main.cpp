// zelk-grid-shot FILE OUT.png [--size WxH] [--select A1:B2] [--freeze ROWS,COLS] [--dark]
// zelk-grid-shot FILE OUT.pdf
//
// Opens FILE (any format the file layer reads), paints its active sheet through the grid's painter
// into a PNG of the given size (960x600 unless told), or renders its printed pages into a PDF. Exit
// status 0 on success, 1 with a message on standard error otherwise.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <cairo.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Grid/PrintRenderer.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace {

// Hands back the exit status as well as printing, so main can leave with `return fail(...)` from
// within its option loop or its try block.
int fail(const std::string& message) {
    std::cerr << "zelk-grid-shot: " << message << "\n";
    return 1;
}

// For "800x600" the x is at 3, so the first number is read from characters 0 to 2 and the second
// from 4 on. Both outputs may already be overwritten when this returns false, so a caller must not
// go on with them. The upper limit also bounds the image: 8192 x 8192 at four bytes a pixel is 256
// MiB.
bool parseSize(std::string_view text, int& w, int& h) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto a = std::from_chars(text.data(), text.data() + x, w);
    auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    return a.ec == std::errc() && b.ec == std::errc() && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: zelk-grid-shot FILE OUT.png|OUT.pdf [--size WxH] [--select RANGE] [--freeze R,C] [--dark]");
    const std::filesystem::path input = argv[1], output = argv[2];
    int width = 960, height = 600;
    std::optional<DiduzCore::RangeRef> select;
    std::optional<std::pair<std::int64_t, std::int64_t>> freeze;
    bool dark = false;
    // The first two arguments are fixed, so options begin at index 3. An option that needs a value
    // but comes last fails its `i + 1 < argc` test and ends up as an unknown argument.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dark") dark = true;
        else if (arg == "--size" && i + 1 < argc) {
            if (!parseSize(argv[++i], width, height)) return fail("--size wants WIDTHxHEIGHT, each 1 to 8192");
        } else if (arg == "--select" && i + 1 < argc) {
            select = DiduzCore::RangeRef::fromA1(argv[++i]);
            if (!select) return fail("--select wants a range such as B2:D5");
        } else if (arg == "--freeze" && i + 1 < argc) {
            // The value is kept in a local string because the number parsing below works on
            // pointers into it. "2,1" gives r = 2 and c = 1, and zero is accepted for either.
            const std::string v = argv[++i];
            const auto comma = v.find(',');
            std::int64_t r = 0, c = 0;
            if (comma == std::string::npos || std::from_chars(v.data(), v.data() + comma, r).ec != std::errc() ||
                std::from_chars(v.data() + comma + 1, v.data() + v.size(), c).ec != std::errc() || r < 0 || c < 0)
                return fail("--freeze wants ROWS,COLS");
            freeze = {r, c};
        } else {
            return fail("unknown argument " + arg);
        }
    }
    try {
        DiduzEngine::bootstrap();
        auto loaded = DiduzIO::WorkbookReader::load(input, std::nullopt);
        DiduzUI::SessionServices services;
        auto session = DiduzUI::WorkbookSession::create(loaded.workbook, true, {}, services);
        // Recalculation, frozen panes and selection are applied before the branch below, because
        // the PDF and the PNG are both made from this session.
        session->recalculateAndWait(false);
        if (freeze) session->setFrozen(freeze->first, freeze->second);
        if (select) session->select(*select);
        // The extension is compared exactly, case included; whatever does not match gets a PNG.
        if (output.extension() == ".pdf") {
            DiduzUI::PrintContext context(*session, input.filename().string());
            auto pdf = DiduzUI::PrintRenderer::pdfData(context);
            if (!pdf) return fail("cairo could not make the PDF");
            std::ofstream out(output, std::ios::binary);
            out << *pdf;
            if (!out) return fail("could not write " + output.string());
            return 0;
        }
        DiduzUI::GridModel model(session);
        // The model, the cairo surface and the rectangle passed to render must have the same size,
        // so that the painted area fills the image exactly.
        model.setSize(width, height);
        DiduzUI::GridRenderer renderer(model);
        renderer.dark = dark;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(image);
        renderer.render(cr, DiduzUI::Rect{0, 0, double(width), double(height)});
        cairo_destroy(cr);
        // A surface that cairo could not create is an error object, not null, so that failure is
        // also reported through this status. The status is kept in a variable so the surface can
        // be released before either return.
        const auto status = cairo_surface_write_to_png(image, output.c_str());
        cairo_surface_destroy(image);
        if (status != CAIRO_STATUS_SUCCESS) return fail("could not write " + output.string());
        return 0;
    } catch (const DiduzIO::DiduzIOError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
