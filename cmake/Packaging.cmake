# Installing Corvane like any desktop application: the binary, its desktop
# entry, its icon in the hicolor theme, AppStream metadata and a manual page,
# and the Debian package that CPack makes of them (scripts/package.sh).
include(GNUInstallDirs)

set(CORVANE_APP_ID com.corvane.desktop)
set(CORVANE_HOMEPAGE "https://corvane.com" CACHE STRING "The project's home page, named in the package and its metadata")
set(CORVANE_SCREENSHOTS "${CORVANE_HOMEPAGE}/screenshots" CACHE STRING "Where each release publishes its screenshots")
set(CORVANE_MAINTAINER "Corvane developers <packages@corvane.com>" CACHE STRING "The package maintainer")
set(CORVANE_LICENSE "LicenseRef-proprietary" CACHE STRING "The project's licence as an SPDX expression")
# The day PROJECT_VERSION was released; change it together with the version.
set(CORVANE_RELEASE_DATE 2026-12-14)
set(CORVANE_RELEASE_DATE_RFC2822 "Mon, 14 Dec 2026 00:00:00 +0000")

# The entry point prints the version (--version, --help).
target_compile_definitions(corvane PRIVATE CORVANE_VERSION="${PROJECT_VERSION}")

# ---- icons ---------------------------------------------------------------------

# The SVG is the one drawing; the PNG sizes are made from it at build time.
set(CORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/${CORVANE_APP_ID}.svg)
find_program(RSVG_CONVERT rsvg-convert)
find_program(IMAGEMAGICK_CONVERT convert)
if(NOT RSVG_CONVERT AND NOT IMAGEMAGICK_CONVERT)
  message(FATAL_ERROR "rsvg-convert (apt package librsvg2-bin) is needed to draw the icons; scripts/setup.sh installs it")
endif()
set(CORVANE_ICON_PNGS)
foreach(size 48 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${CORVANE_APP_ID}.png)
  if(RSVG_CONVERT)
    set(draw ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${CORVANE_ICON_SVG})
  else()
    set(draw ${IMAGEMAGICK_CONVERT} -background none -density 600 ${CORVANE_ICON_SVG} -resize ${size}x${size} ${png})
  endif()
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${draw}
    DEPENDS ${CORVANE_ICON_SVG}
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND CORVANE_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CORVANE_WINDOW_ICONS ${CMAKE_BINARY_DIR}/generated/window_icons.hpp)
add_custom_command(
  OUTPUT ${CORVANE_WINDOW_ICONS}
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${CORVANE_WINDOW_ICONS}" "-DINPUTS=${CORVANE_ICON_PNGS}"
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedIcons.cmake
  DEPENDS ${CORVANE_ICON_PNGS} ${CMAKE_SOURCE_DIR}/cmake/EmbedIcons.cmake
  COMMENT "Building the window icons into the binary"
  VERBATIM)
target_sources(corvane PRIVATE ${CORVANE_WINDOW_ICONS})
target_include_directories(corvane PRIVATE ${CMAKE_BINARY_DIR}/generated)

# ---- desktop integration and documents -------------------------------------------

set(CORVANE_DATA_OUT ${CMAKE_BINARY_DIR}/data)
configure_file(data/${CORVANE_APP_ID}.metainfo.xml.in ${CORVANE_DATA_OUT}/${CORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(data/corvane.1.in ${CORVANE_DATA_OUT}/corvane.1 @ONLY)
configure_file(data/debian/changelog.in ${CORVANE_DATA_OUT}/changelog @ONLY)
configure_file(data/debian/copyright.in ${CORVANE_DATA_OUT}/copyright @ONLY)

# Debian wants manual pages and change logs compressed, without a time stamp
# in the gzip header so that two builds give the same bytes.
find_program(GZIP gzip REQUIRED)
set(CORVANE_GZIPPED)
foreach(name corvane.1 changelog)
  add_custom_command(
    OUTPUT ${CORVANE_DATA_OUT}/${name}.gz
    COMMAND ${GZIP} -9 -n -f -k ${CORVANE_DATA_OUT}/${name}
    DEPENDS ${CORVANE_DATA_OUT}/${name}
    VERBATIM)
  list(APPEND CORVANE_GZIPPED ${CORVANE_DATA_OUT}/${name}.gz)
endforeach()
add_custom_target(corvane_install_data ALL DEPENDS ${CORVANE_GZIPPED} ${CORVANE_ICON_PNGS})

install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${CORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CORVANE_DATA_OUT}/${CORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CORVANE_DATA_OUT}/corvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CORVANE_DATA_OUT}/changelog.gz ${CORVANE_DATA_OUT}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)

# ---- the Debian package ------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "${CORVANE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${CORVANE_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "generates landing pages for local businesses with AI")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvane finds local businesses and generates production landing pages for
them with AI. It writes a complete Vite, React and Tailwind CSS site for a
listed business, a shop or a portfolio, installs its dependencies with npm,
pnpm or yarn, builds it, repairs build failures, shows the running site in a
preview, keeps changing it through a chat with undo, and deploys it to
Vercel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# No debug information in the package: the binary is stripped.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and libvips are loaded at run time, so the library scan cannot see
# them; 7.85 brought the protocol lists the HTTP client sets.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libvips42 (>= 8.14)")
# The application runs Node.js and a package manager for every site it
# builds; pnpm and yarn are found when present but are not in Debian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs, npm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
