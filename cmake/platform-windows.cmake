# Windows (cross-built with mingw-w64, see cmake/mingw-w64.cmake).

# Header-only Boost and nlohmann/json are the host's headers; they reach the compiler through a
# folder that holds only them, so no other host header can shadow a mingw one.
find_path(ZH_HOST_BOOST_INCLUDE boost/version.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ZH_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZH_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${ZH_WINDOWS_HEADERS})
foreach(link boost:${ZH_HOST_BOOST_INCLUDE} nlohmann:${ZH_HOST_JSON_INCLUDE})
  string(REPLACE ":" ";" parts ${link})
  list(GET parts 0 name)
  list(GET parts 1 dir)
  if(NOT EXISTS ${ZH_WINDOWS_HEADERS}/${name})
    file(CREATE_LINK ${dir}/${name} ${ZH_WINDOWS_HEADERS}/${name} SYMBOLIC)
  endif()
endforeach()
target_include_directories(zh SYSTEM PUBLIC ${ZH_WINDOWS_HEADERS})

# Static libraries from Debian's mingw packages, then the Win32 system libraries.
find_library(ZH_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
find_library(ZH_GPGERROR_LIB NAMES libgpg-error.a REQUIRED)
find_library(ZH_Z_LIB NAMES libz.a REQUIRED)
target_link_libraries(zh PUBLIC ${ZH_GCRYPT_LIB} ${ZH_GPGERROR_LIB} ${ZH_Z_LIB}
                      ws2_32 mswsock winhttp setupapi shell32 user32 advapi32 ole32 uuid)
target_compile_definitions(zh PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN
                           NOMINMAX UNICODE _UNICODE)

include(cmake/icon.cmake)
zh_program_resources(ZentrovaHelmsdeck "Zentrova Helmsdeck: display feeder, control panel and background service")

# The background service is the same program under a second name.
set(ZH_BACKGROUND_EXE ${CMAKE_BINARY_DIR}/ZentrovaHelmsdeckBackground.exe)
add_custom_command(OUTPUT ${ZH_BACKGROUND_EXE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ZentrovaHelmsdeck> ${ZH_BACKGROUND_EXE}
  DEPENDS ZentrovaHelmsdeck
  VERBATIM)
add_custom_target(background-copy ALL DEPENDS ${ZH_BACKGROUND_EXE})

# The installer's helper shows no console window.
if(TARGET setup-helper)
  set_target_properties(setup-helper PROPERTIES WIN32_EXECUTABLE ON)
  zh_program_resources(setup-helper "Zentrova Helmsdeck setup helper")
endif()

# The SHA-256 of the bossac.exe the installation ships in its "bossac" folder: the program
# starts only that build. scripts/dist-windows.sh sets it from the bossac.exe it is given;
# without it the controller update refuses the tool.
set(ZH_BOSSAC_SHA256 "" CACHE STRING "SHA-256 of the shipped bossac.exe (64 lower-case hexadecimal digits)")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/firmware/bossac.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS ZH_BOSSAC_SHA256="${ZH_BOSSAC_SHA256}")
