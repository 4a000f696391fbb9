# Run at build time: draws each symbol the window shows, from the icon theme's own scalable
# picture, at every pixel size the window asks for, as GTK draws a symbolic icon (its paths filled
# solid, the shape in the alpha channel), into PNG files named *.symbolic.png, which GTK colours as
# it colours symbolic icons; then lists them in a resource bundle description.
#   cmake -D RSVG=... -D THEME=... -D ICONS="name;..." -D SIZES="n;..." -D OUT=... -P symbol_pictures.cmake
file(REMOVE_RECURSE "${OUT}/symbols")
file(MAKE_DIRECTORY "${OUT}/symbols")
# GTK's own style for the foreground of a symbolic picture.
file(WRITE "${OUT}/symbol_fill.css" "rect,circle,path { fill: #000000 !important; }\n")
set(listed "")
foreach(icon IN LISTS ICONS)
  file(GLOB_RECURSE found "${THEME}/scalable/*/${icon}.svg" "${THEME}/scalable-up-to-32/*/${icon}.svg")
  list(LENGTH found count)
  if(count EQUAL 0)
    message(FATAL_ERROR "the icon theme ${THEME} has no scalable ${icon}")
  endif()
  list(GET found 0 source)
  foreach(size IN LISTS SIZES)
    set(name "${icon}-${size}.symbolic.png")
    execute_process(COMMAND "${RSVG}" -w ${size} -h ${size} -s "${OUT}/symbol_fill.css" -o "${OUT}/symbols/${name}" "${source}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not draw ${source} at ${size} pixels")
    endif()
    string(APPEND listed "    <file>${name}</file>\n")
  endforeach()
endforeach()
file(WRITE "${OUT}/symbols/symbols.gresource.xml"
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/dev/kavro/Kavro/symbols\">\n${listed}  </gresource>\n</gresources>\n")
