# The Windows programs' own icon (icon group 1: nine 32-bit images made from the logo at build
# time) and their version resource, compiled in by windres.
enable_language(RC)
find_program(ZH_RSVG rsvg-convert NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(ZH_ICOTOOL icotool NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(ZH_ICON_DIR ${CMAKE_BINARY_DIR}/icon)
set(ZH_APP_ICO ${ZH_ICON_DIR}/app.ico)
set(ZH_ICON_SVG ${CMAKE_SOURCE_DIR}/src/panel/web/icon.svg)
set(zh_icon_pngs)
foreach(size 16 20 24 32 40 48 64 128 256)
  set(png ${ZH_ICON_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZH_ICON_DIR}
    COMMAND ${ZH_RSVG} --width=${size} --height=${size} --format=png --output=${png} ${ZH_ICON_SVG}
    DEPENDS ${ZH_ICON_SVG}
    VERBATIM)
  list(APPEND zh_icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${ZH_APP_ICO}
  COMMAND ${ZH_ICOTOOL} --create --output=${ZH_APP_ICO} ${zh_icon_pngs}
  DEPENDS ${zh_icon_pngs}
  COMMENT "Making the program icon"
  VERBATIM)
add_custom_target(program-icon DEPENDS ${ZH_APP_ICO})

# Gives `target` the icon and a version resource saying what the program is.
function(zh_program_resources target description)
  set(ZH_RC_NAME ${target})
  set(ZH_RC_DESCRIPTION ${description})
  set(rc ${ZH_ICON_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ZH_APP_ICO})
  add_dependencies(${target} program-icon)
endfunction()
