# The control panel's page, read-me, logos and fonts, carried inside the program. The fonts
# come from the npm packages pinned in package.json (installed by scripts/install-deps.sh).
set(ZH_FONTS ${CMAKE_SOURCE_DIR}/node_modules/@fontsource)
zh_embed(zh panel_assets
  HEADER panel/embedded.h NAMESPACE panel FUNCTION embeddedFiles
  FILES
    page.html=src/panel/web/page.html
    readme.html=src/panel/web/readme.html
    logo.svg=src/panel/web/logo.svg
    logo.png=src/panel/web/logo.png
    assets/fonts/lato-latin-400-normal.woff2=${ZH_FONTS}/lato/files/lato-latin-400-normal.woff2
    assets/fonts/lato-latin-700-normal.woff2=${ZH_FONTS}/lato/files/lato-latin-700-normal.woff2
    assets/fonts/montserrat-latin-600-normal.woff2=${ZH_FONTS}/montserrat/files/montserrat-latin-600-normal.woff2
    assets/fonts/montserrat-latin-700-normal.woff2=${ZH_FONTS}/montserrat/files/montserrat-latin-700-normal.woff2
    assets/fonts/Lato-OFL.txt=${ZH_FONTS}/lato/LICENSE
    assets/fonts/Montserrat-OFL.txt=${ZH_FONTS}/montserrat/LICENSE)
