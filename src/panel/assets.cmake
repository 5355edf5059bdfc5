# The control panel's page, read-me, logos and fonts, carried inside the program. The fonts
# come from the npm packages pinned in package.json (installed by scripts/install-deps.sh).
set(ZH_FONTS ${CMAKE_SOURCE_DIR}/node_modules/@fontsource)

# The page and the read-me are built from their sources under src/panel/web/ by a small Node.js
# script of ours (build tool only; the Windows cross-build uses the host's node as well).
find_program(ZH_NODE NAMES node nodejs REQUIRED)
set(ZH_WEB ${CMAKE_SOURCE_DIR}/src/panel/web)
set(ZH_WEB_OUT ${CMAKE_BINARY_DIR}/web)
file(GLOB_RECURSE ZH_WEB_SOURCES CONFIGURE_DEPENDS
     ${ZH_WEB}/page/*.html ${ZH_WEB}/page/*.css ${ZH_WEB}/page/*.js
     ${ZH_WEB}/readme/*.html ${ZH_WEB}/readme/*.css)
set(ZH_WEB_FONTS
    ${ZH_FONTS}/lato/files/lato-latin-400-normal.woff2
    ${ZH_FONTS}/lato/files/lato-latin-700-normal.woff2
    ${ZH_FONTS}/montserrat/files/montserrat-latin-600-normal.woff2
    ${ZH_FONTS}/montserrat/files/montserrat-latin-700-normal.woff2)
set(ZH_WEB_COMMAND ${ZH_NODE} ${ZH_WEB}/build.mjs --out ${ZH_WEB_OUT} --fonts ${ZH_FONTS})
# The embedding below wants its files to exist when it is configured: build them once now.
if(NOT EXISTS ${ZH_WEB_OUT}/page.html OR NOT EXISTS ${ZH_WEB_OUT}/readme.html)
  execute_process(COMMAND ${ZH_WEB_COMMAND} RESULT_VARIABLE zh_web_result)
  if(NOT zh_web_result EQUAL 0)
    message(FATAL_ERROR "building the control panel page failed (run scripts/install-deps.sh first)")
  endif()
endif()
add_custom_command(
  OUTPUT ${ZH_WEB_OUT}/page.html ${ZH_WEB_OUT}/readme.html
  COMMAND ${ZH_WEB_COMMAND}
  DEPENDS ${ZH_WEB}/build.mjs ${ZH_WEB_SOURCES} ${ZH_WEB}/logo.svg ${ZH_WEB_FONTS}
  COMMENT "Building the control panel page and read-me"
  VERBATIM)

zh_embed(zh panel_assets
  HEADER panel/embedded.h NAMESPACE panel FUNCTION embeddedFiles
  FILES
    page.html=${ZH_WEB_OUT}/page.html
    readme.html=${ZH_WEB_OUT}/readme.html
    logo.svg=src/panel/web/logo.svg
    logo.png=src/panel/web/logo.png
    assets/fonts/lato-latin-400-normal.woff2=${ZH_FONTS}/lato/files/lato-latin-400-normal.woff2
    assets/fonts/lato-latin-700-normal.woff2=${ZH_FONTS}/lato/files/lato-latin-700-normal.woff2
    assets/fonts/montserrat-latin-600-normal.woff2=${ZH_FONTS}/montserrat/files/montserrat-latin-600-normal.woff2
    assets/fonts/montserrat-latin-700-normal.woff2=${ZH_FONTS}/montserrat/files/montserrat-latin-700-normal.woff2
    assets/fonts/Lato-OFL.txt=${ZH_FONTS}/lato/LICENSE
    assets/fonts/Montserrat-OFL.txt=${ZH_FONTS}/montserrat/LICENSE)
