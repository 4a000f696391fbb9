# Kavro as a desktop application: its desktop entry (with a New Tab action over the session bus),
# the bus's service file that starts Kavro for that action when it is not running, its icon in
# every size a launcher asks for, and its AppStream metainfo. Included where the program is built,
# so that a tree without the program installs none of them.
#   share/applications/dev.kavro.Kavro.desktop         written at install time for the prefix
#   share/dbus-1/services/<application id>.service       written at install time for the prefix
#   share/icons/hicolor/scalable/apps/dev.kavro.Kavro.svg
#   share/icons/hicolor/<N>x<N>/apps/dev.kavro.Kavro.png drawn from the SVG at build time
#   share/metainfo/dev.kavro.Kavro.metainfo.xml
# The window names the same icon, and its class (WM_CLASS) is the entry's
# StartupWMClass (Kavro/app/main.cpp).

find_program(KAVRO_RSVG_CONVERT rsvg-convert REQUIRED)
set(desktop_source "${PROJECT_SOURCE_DIR}/resources/desktop")
set(desktop_share "${PROJECT_BINARY_DIR}/desktop/share")
set(icon_svg "${desktop_source}/dev.kavro.Kavro.svg")

set(desktop_outputs "")
set(scalable "${desktop_share}/icons/hicolor/scalable/apps/dev.kavro.Kavro.svg")
add_custom_command(OUTPUT "${scalable}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${icon_svg}" "${scalable}"
  DEPENDS "${icon_svg}"
  VERBATIM)
list(APPEND desktop_outputs "${scalable}")
foreach(size 16 24 32 48 64 128 256 512)
  set(png "${desktop_share}/icons/hicolor/${size}x${size}/apps/dev.kavro.Kavro.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${desktop_share}/icons/hicolor/${size}x${size}/apps"
    COMMAND "${KAVRO_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${icon_svg}"
    DEPENDS "${icon_svg}"
    COMMENT "Drawing the ${size}x${size} application icon"
    VERBATIM)
  list(APPEND desktop_outputs "${png}")
endforeach()
set(metainfo "${desktop_share}/metainfo/dev.kavro.Kavro.metainfo.xml")
add_custom_command(OUTPUT "${metainfo}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${desktop_source}/dev.kavro.Kavro.metainfo.xml" "${metainfo}"
  DEPENDS "${desktop_source}/dev.kavro.Kavro.metainfo.xml"
  VERBATIM)
list(APPEND desktop_outputs "${metainfo}")
add_custom_target(kavro_desktop_files ALL DEPENDS ${desktop_outputs})

install(DIRECTORY "${desktop_share}/icons" "${desktop_share}/metainfo" DESTINATION share)
install(CODE "
  set(KAVRO_DESKTOP_SOURCE [==[${desktop_source}]==])
  set(KAVRO_DESKTOP_STAGING [==[${PROJECT_BINARY_DIR}/desktop/staging]==])
  set(KAVRO_APPLICATION_ID [==[${KAVRO_BUNDLE_IDENTIFIER}]==])
  include([==[${desktop_source}/install_desktop.cmake]==])
")
