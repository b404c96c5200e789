# The environment every test runs in, read by ctest before it starts any test (the top directory's
# TEST_INCLUDE_FILES). ZELK_TEST_HOME is the folder of the build tree that holds what it writes.
#
# Pictures are drawn with fonts and icons of the test's own choosing, not with whatever the machine has:
# - a fonts.conf naming only the font folders scripts/setup installs (DejaVu, Liberation 2 and the Crosextra
#   metric twins of Calibri and Cambria), with the rendering rules of fontconfig's own defaults on Debian 12
#   and a cache folder of its own. It includes nothing from /etc/fonts/conf.d, the user's folders or their
#   configuration, so a desktop's extra fonts (Noto, the URW core fonts, ...) or a changed hinting setting
#   never reach a test;
# - no desktop session: with none, Qt takes its generic platform theme, whose icon theme is empty, so the
#   application's icons come from Tango (which setup installs) and never from the desktop's theme (Adwaita,
#   Breeze, ...); the widget style is Fusion and nothing scales the screen or its fonts.
cmake_minimum_required(VERSION 3.25)

set(zelk_fonts_dir "${ZELK_TEST_HOME}/fontconfig")
file(MAKE_DIRECTORY "${zelk_fonts_dir}/cache")
set(zelk_fonts_conf [=[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- Written by the test harness before each run of the tests: the fonts the pictures are drawn with. -->
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <dir>/usr/share/fonts/truetype/crosextra</dir>
  <cachedir>@CACHE@</cachedir>
@RULES@
</fontconfig>
]=])
# fontconfig's rules that Debian 12 enables by default, and those of the DejaVu package, in their order.
set(zelk_fonts_rules "")
foreach(rule
    /usr/share/fontconfig/conf.avail/10-hinting-slight.conf
    /usr/share/fontconfig/conf.avail/10-scale-bitmap-fonts.conf
    /usr/share/fontconfig/conf.avail/10-yes-antialias.conf
    /usr/share/fontconfig/conf.avail/11-lcdfilter-default.conf
    /etc/fonts/conf.avail/20-unhint-small-dejavu-sans-mono.conf
    /etc/fonts/conf.avail/20-unhint-small-dejavu-sans.conf
    /etc/fonts/conf.avail/20-unhint-small-dejavu-serif.conf
    /usr/share/fontconfig/conf.avail/20-unhint-small-vera.conf
    /usr/share/fontconfig/conf.avail/30-metric-aliases.conf
    /usr/share/fontconfig/conf.avail/40-nonlatin.conf
    /usr/share/fontconfig/conf.avail/45-generic.conf
    /usr/share/fontconfig/conf.avail/45-latin.conf
    /usr/share/fontconfig/conf.avail/48-spacing.conf
    /usr/share/fontconfig/conf.avail/49-sansserif.conf
    /etc/fonts/conf.avail/57-dejavu-sans-mono.conf
    /etc/fonts/conf.avail/57-dejavu-sans.conf
    /etc/fonts/conf.avail/57-dejavu-serif.conf
    /usr/share/fontconfig/conf.avail/60-generic.conf
    /usr/share/fontconfig/conf.avail/60-latin.conf
    /usr/share/fontconfig/conf.avail/65-nonlatin.conf
    /usr/share/fontconfig/conf.avail/69-unifont.conf
    /usr/share/fontconfig/conf.avail/70-no-bitmaps.conf
    /usr/share/fontconfig/conf.avail/80-delicious.conf
    /usr/share/fontconfig/conf.avail/90-synthetic.conf)
  string(APPEND zelk_fonts_rules "  <include ignore_missing=\"yes\">${rule}</include>\n")
endforeach()
string(REPLACE "@CACHE@" "${zelk_fonts_dir}/cache" zelk_fonts_conf "${zelk_fonts_conf}")
string(REPLACE "@RULES@" "${zelk_fonts_rules}" zelk_fonts_conf "${zelk_fonts_conf}")
# Written only when it changed, so that the cache fontconfig keeps beside it stays valid between runs.
file(CONFIGURE OUTPUT "${zelk_fonts_dir}/fonts.conf" CONTENT "${zelk_fonts_conf}" @ONLY)

set(zelk_unset FONTCONFIG_PATH FONTCONFIG_SYSROOT XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION
               GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION KDE_SESSION_VERSION QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR
               QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_ENABLE_HIGHDPI_SCALING QT_AUTO_SCREEN_SCALE_FACTOR
               QT_SCALE_FACTOR_ROUNDING_POLICY)
set(ENV{FONTCONFIG_FILE} "${zelk_fonts_dir}/fonts.conf")
set(ENV{QT_STYLE_OVERRIDE} Fusion)
foreach(variable IN LISTS zelk_unset)
  unset(ENV{${variable}})
endforeach()

# The same settings for a shell: the scripts that take pictures for people to look at (apps/ZelkVedur/tests/
# *_shots.sh) run `cmake -DZELK_TEST_HOME=FOLDER -P cmake/TestEnvironment.cmake` and source FOLDER/environment.sh.
string(REPLACE ";" " " zelk_unset_words "${zelk_unset}")
file(CONFIGURE OUTPUT "${ZELK_TEST_HOME}/environment.sh" CONTENT
     "export FONTCONFIG_FILE='${zelk_fonts_dir}/fonts.conf' QT_STYLE_OVERRIDE=Fusion\nunset ${zelk_unset_words}\n" @ONLY)
