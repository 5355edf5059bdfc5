# Compile time. Most of a clean build used to go into parsing the same big headers again in
# every file: the standard library and nlohmann/json everywhere, GoogleTest in every test, and
# Boost.Beast and Asio in the few files that talk HTTP or TCP. Here they are parsed once:
#
# - one precompiled header per target (the library, the unit tests) for the standard library,
#   nlohmann/json and GoogleTest;
# - the files that use Beast and Asio form one translation unit (a unity group), so those
#   headers and their shared templates are compiled once, not once per file.
#
# zh_compile_speed_launcher() must run before the first target is created; the other two after
# the targets exist.

# ccache caches files that use a precompiled header only with these settings; without them every
# such file would be compiled again on every build.
macro(zh_compile_speed_launcher)
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache" AND NOT CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
          ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Lets ccache see which precompiled header a file was compiled with.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endmacro()

set(ZH_COMMON_HEADERS
    <algorithm> <array> <atomic> <chrono> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <span> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)

# `target`: the library of the product; its Beast and Asio files go into one unity group.
function(zh_compile_speed_library target)
  target_precompile_headers(${target} PRIVATE ${ZH_COMMON_HEADERS})
  get_target_property(sources ${target} SOURCES)
  set(net "")
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cpp$" AND EXISTS "${src}")
      file(STRINGS "${src}" uses REGEX "#include <boost/(asio|beast)" LIMIT_COUNT 1)
      if(uses)
        list(APPEND net "${src}")
      endif()
    endif()
  endforeach()
  if(net)
    set_source_files_properties(${net} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP net)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

function(zh_compile_speed_tests target)
  target_precompile_headers(${target} PRIVATE ${ZH_COMMON_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endfunction()
