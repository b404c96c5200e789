# What an installation carries besides the programs (the guides, the licences, the changelog, the manual
# pages) and `make package`: a Debian package of the installation under /usr, built by CPack.

# The guides: README.md and docs/ as they stand in the source tree, so that their links between each other
# hold; Help ▸ Zelk Vedur Help opens them from here.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/zelk-vedur)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION share/doc/zelk-vedur)
# The build tree has them at the same place (links into the source tree), so that `make run` opens them too.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/share/doc/zelk-vedur)
foreach(guide README.md docs)
  if(NOT EXISTS ${PROJECT_BINARY_DIR}/share/doc/zelk-vedur/${guide})
    file(RELATIVE_PATH target ${PROJECT_BINARY_DIR}/share/doc/zelk-vedur ${PROJECT_SOURCE_DIR}/${guide})
    file(CREATE_LINK ${target} ${PROJECT_BINARY_DIR}/share/doc/zelk-vedur/${guide} SYMBOLIC)
  endif()
endforeach()

# The maintainer the package names: the author of the commit the clone stands on, unless given.
if(NOT ZELK_PACKAGE_MAINTAINER)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 "--format=%an <%ae>"
                  OUTPUT_VARIABLE author OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT author)
    set(author "Zelk Vedur developers <zelk-vedur@localhost>")
  endif()
  set(ZELK_PACKAGE_MAINTAINER "${author}" CACHE STRING "The Maintainer field of the Debian package")
endif()
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%aD
                OUTPUT_VARIABLE zelk_release_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT zelk_release_date)
  string(TIMESTAMP zelk_release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

# The machine-readable copyright file: the project's own code, and the libraries the installation carries
# (DuckDB; llama.cpp and ggml as the node-llama-cpp package builds them) with their licence texts as their
# packages ship them.
function(zelk_licence_paragraph out file)
  file(READ ${file} text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()
zelk_licence_paragraph(zelk_duckdb_licence ${PROJECT_SOURCE_DIR}/.deps/duckdb/lib/LICENSE)
zelk_licence_paragraph(zelk_llama_licence ${PROJECT_SOURCE_DIR}/.deps/llama/LICENSE)
set(zelk_doc ${PROJECT_BINARY_DIR}/package-files)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/copyright.in ${zelk_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/changelog.in ${zelk_doc}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${zelk_doc}/changelog)
install(FILES ${zelk_doc}/copyright ${zelk_doc}/changelog.gz DESTINATION share/doc/zelk-vedur)

# The manual pages, made by help2man from the programs' own --help, in a UTF-8 locale (their texts hold
# quotation marks and dashes); the footer names the product and its version, and zelk-sheet's page adds each
# command's usage and options. The pages carry the date of the commit they were built from.
find_program(ZELK_HELP2MAN help2man)
if(ZELK_HELP2MAN)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE zelk_release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT zelk_release_epoch)
    string(TIMESTAMP zelk_release_epoch "%s" UTC)
  endif()
  add_custom_command(OUTPUT ${zelk_doc}/zelk-sheet-commands.h2m
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zelk-sheet> -DOUTPUT=${zelk_doc}/zelk-sheet-commands.h2m
            -P ${PROJECT_SOURCE_DIR}/cmake/package/ManualCommands.cmake
    DEPENDS zelk-sheet zelk-sheet-tool zelk-sheet-app zelk-sheet-calc ${PROJECT_SOURCE_DIR}/cmake/package/ManualCommands.cmake
    VERBATIM)
  file(WRITE ${zelk_doc}/ZelkVedur.h2m "[SEE ALSO]\n.BR zelk\\-sheet (1).\n.PP\nThe guides installed with the program, in "
       "share/doc/zelk\\-vedur/ of its prefix (/usr/share/doc/zelk\\-vedur/ for the Debian package): README.md, "
       "and docs/desktop.md for the window, its menus and keys.\n")
  set(pages "")
  foreach(entry "ZelkVedur|spreadsheet workbooks in a window|ZelkVedur.h2m"
                "zelk-sheet|spreadsheet workbooks from the command line|zelk-sheet-commands.h2m")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 summary)
    list(GET entry 2 include)
    add_custom_command(OUTPUT ${zelk_doc}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${zelk_release_epoch}
              ${ZELK_HELP2MAN} --no-info --section=1 --locale=C.UTF-8 "--name=${summary}"
              "--version-string=${PROJECT_VERSION}" "--source=Zelk Vedur ${PROJECT_VERSION}"
              --include=${zelk_doc}/${include} --output=${zelk_doc}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${zelk_doc}/${program}.1
      DEPENDS ${program} zelk-sheet-tool ${zelk_doc}/${include} VERBATIM)
    list(APPEND pages ${zelk_doc}/${program}.1.gz)
  endforeach()
  add_custom_target(manual-pages ALL DEPENDS ${pages})
  add_dependencies(Installation_InstallTests manual-pages)
  install(FILES ${pages} DESTINATION share/man/man1)
else()
  message(WARNING "help2man is missing (scripts/setup installs it): no manual pages")
endif()

# The package's dependencies are found by dpkg-shlibdeps (the libraries under lib/zelk-vedur are its own). It
# ships the desktop entry, the MIME package and the icons into the folders that desktop-file-utils,
# shared-mime-info and the icon cache watch, so the triggers of those packages register them when it is
# installed or removed; it needs no scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-vedur)
set(CPACK_PACKAGE_VENDOR "Zelk Vedur")
set(CPACK_PACKAGE_CONTACT "${ZELK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spreadsheet application and command-line tool")
set(CPACK_PACKAGE_DESCRIPTION "Zelk Vedur reads and writes workbooks (its own format, XLSX, ODS and CSV)
with a calculation engine of several hundred worksheet functions, charts,
statistics and finance tools, SQL over data files, automation through a
local API and workflows, Python scripts and local or cloud AI models.
It comes as the desktop application ZelkVedur and the command-line tool
zelk-sheet.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged with DESTDIR, so that the installation's own files see their final prefix (/usr: the desktop entry
# names /usr/bin/ZelkVedur) and the desktop caches of a direct installation are not made.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# LAPACK and BLAS are opened at run time (the matrix functions and regressions), which dpkg-shlibdeps cannot
# see; any BLAS with the CBLAS interface serves.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblapacke, libopenblas0 | libblas3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-venv, bubblewrap, systemd, fonts-dejavu-core, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, tango-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-numpy, python3-pandas, python3-matplotlib")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# CPack gives a package with shared libraries below /usr/lib maintainer scripts that run ldconfig; the
# libraries of lib/zelk-vedur/ are private (found through the programs' rpath), so the package is rebuilt
# without them (and without a postrm, dpkg removes it wholly on `apt remove`).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package/finish-package.cmake)
include(CPack)
