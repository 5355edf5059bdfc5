# Windows tests: GoogleTest built with the mingw toolchain, and every test program run under
# Wine through a small wrapper that keeps the Wine prefix inside the build folder.

set(ZH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built with the target's compiler")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

find_program(ZH_WINE64_LOADER NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine
             NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(ZH_FLOCK flock NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZH_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
# The integration tests start the programs as [ZH_WINE, program.exe].
set(ZH_WINE ${CMAKE_BINARY_DIR}/wine-run.sh CACHE INTERNAL "Runs a Windows program under Wine")
set_property(TARGET unit_tests PROPERTY CROSSCOMPILING_EMULATOR ${ZH_WINE})

# Every Wine process start costs a fraction of a second, so the unit tests run as a few
# shards of the whole program rather than one process per test.
set(ZH_UNIT_SHARDS 4)
set(ZH_DOWNLOAD_SERVER_DIR ${CMAKE_BINARY_DIR}/download-server)
set(ZH_TEST_CA_DIR ${CMAKE_BINARY_DIR}/test-ca)
math(EXPR last "${ZH_UNIT_SHARDS} - 1")
foreach(i RANGE ${last})
  add_test(NAME unit.shard${i} COMMAND unit_tests --gtest_brief=1)
  set_tests_properties(unit.shard${i} PROPERTIES
    ENVIRONMENT "GTEST_TOTAL_SHARDS=${ZH_UNIT_SHARDS};GTEST_SHARD_INDEX=${i};ZH_DOWNLOAD_SERVER=Z:${ZH_DOWNLOAD_SERVER_DIR}"
    FIXTURES_REQUIRED download_server
    TIMEOUT 900)
endforeach()

# The unit tests under Wine cannot start the Python download server: one shared server runs
# for the whole test run, and the test Wine prefix trusts its test authority (kept in the build
# folder, so the prefix's Root store gains one certificate, not one per run).
set(fixture ${CMAKE_SOURCE_DIR}/tests/tools/download_server_fixture.sh)
add_test(NAME unit.download_server_start
         COMMAND ${fixture} start ${ZH_DOWNLOAD_SERVER_DIR} ${ZH_TEST_CA_DIR} ${ZH_WINE}
                 ${CMAKE_BINARY_DIR}/trust_test_ca.exe)
add_test(NAME unit.download_server_stop COMMAND ${fixture} stop ${ZH_DOWNLOAD_SERVER_DIR})
set_tests_properties(unit.download_server_start PROPERTIES FIXTURES_SETUP download_server TIMEOUT 120)
set_tests_properties(unit.download_server_stop PROPERTIES FIXTURES_CLEANUP download_server TIMEOUT 60)
