#pragma once

// The launch options: arguments that start the application in a defined state for scripts, pictures
// and menu inventories. Each is a dash, a key and a value ("-ZELKOpen FILE", "-ZELKShot OUT.png",
// "-ZELKTesting YES"); they form a volatile layer over the settings, read once and never stored. File
// names without a dash are opened too (the desktop launcher passes them that way).
//
// The window-picture runs of earlier versions keep their spelling: --size WxH, --select RANGE,
// --freeze ROWS,COLS, --palette QUERY, --edit TEXT, --find TEXT, --inspector PANE|none and
// --screenshot OUT.png (immediately, at 1000 by 640 unless --size says otherwise).
//
// parse() refuses an unknown option, a missing value and a malformed one with a sentence naming it;
// the application then prints it and the usage and ends with status 2, touching nothing. The one
// exception is -ZELKTesting: a malformed or missing value, or "-ZELKTesting=YES", only leaves test mode
// off (Platform/LaunchArguments, the rule the AI host reads it by). usage() is the
// text --help prints: the file arguments and the options a user may need.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ZelkVedur {

struct LaunchOptions {
    std::vector<std::string> open;  // -ZELKOpen, then plain file arguments, in order
    std::optional<std::string> templateID, appearance, dumpMenus;
    std::optional<std::string> sheet, select, pane, studio, studioTab, bottom, action;
    std::optional<bool> sidebar;
    bool find = false;
    std::optional<std::string> shotWindow, settingsTab, windowSize, shot, shotMenu;
    std::optional<double> shotDelay;
    bool testing = false;  // -ZELKTesting followed by exactly YES, 1 or true
    std::optional<std::string> automationDirectory;
    std::optional<std::string> modelHub;  // the model hub's root address (https, a host, no path)
    // The earlier picture options that have no key of their own.
    std::optional<std::pair<int, int>> freeze;
    std::optional<std::string> palette, edit, findText;
    // --help (or -h) and --version: the application prints the usage or its version and ends, opening
    // no window.
    bool help = false, version = false;

    // No untitled workbook or welcome window at launch: a file or a template was asked for.
    bool suppressUntitled() const { return !open.empty() || templateID.has_value(); }
    // -ZELKWindowSize split at every "x", empty pieces dropped: exactly two numbers, else nothing
    // (1280x800 gives 1280 by 800; 1280X800, 1280x800x2 and "wide" give nothing).
    std::optional<std::pair<double, double>> windowContentSize() const;
    // The delay before the screenshot, in seconds: -ZELKShotDelay, else 1.5.
    double screenshotDelay() const { return shotDelay.value_or(1.5); }

    // The options, or the sentence that says which argument is wrong.
    static std::variant<LaunchOptions, std::string> parse(const std::vector<std::string>& arguments);
    static std::string usage();
};

// A Boolean as the defaults domain reads it: YES, true and 1 (any letter case) and any other non-zero
// number are true; NO, false and 0 false; anything else is not a Boolean.
std::optional<bool> parseLaunchBool(std::string_view text);

}  // namespace ZelkVedur
