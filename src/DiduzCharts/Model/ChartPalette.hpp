#pragma once

// The named series palettes. Each is a process-wide constant built on first use.

#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCharts {

using DiduzCore::RGBA;

struct ChartPalette {
    ChartPalette() = delete;

    static const std::vector<RGBA>& zelk();
    static const std::vector<RGBA>& zelkDark();
    static const std::vector<RGBA>& okabeIto();
    // okabeIto with the first and sixth colours exchanged and its black replaced by #BBBBBB.
    static const std::vector<RGBA>& okabeItoDark();
    static const std::vector<RGBA>& tolBright();
    static const std::vector<RGBA>& tableau10();
    static const std::vector<RGBA>& monochrome();
    static const std::vector<RGBA>& financial();
    // The eight (name, colours) pairs: zelk, zelkDark, okabeIto, okabeItoDark, tolBright,
    // tableau10, monochrome, financial.
    static const std::vector<std::pair<std::string, std::vector<RGBA>>>& all();
};

}  // namespace DiduzCharts
