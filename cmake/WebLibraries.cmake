# Imported targets for the wasm build, named like the native packages' own, over the prefix scripts/web.sh
# fills: static libraries built from Debian's source packages and the native packages' header-only headers.
set(BUSLINE_WEB_PREFIX "${PROJECT_SOURCE_DIR}/build/web-deps/prefix" CACHE PATH "Libraries built for wasm")
if(NOT EXISTS "${BUSLINE_WEB_PREFIX}/lib/libbox2d.a")
  message(FATAL_ERROR "no wasm libraries in ${BUSLINE_WEB_PREFIX}: build with scripts/web.sh build")
endif()

function(busline_web_library target)
  cmake_parse_arguments(arg "" "LIB" "DEFINES;INCLUDES;OPTIONS" ${ARGN})
  if(arg_LIB)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${BUSLINE_WEB_PREFIX}/lib/${arg_LIB}")
  else()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
  endif()
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${BUSLINE_WEB_PREFIX}/include;${arg_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}" INTERFACE_LINK_OPTIONS "${arg_OPTIONS}")
endfunction()

busline_web_library(SQLite::SQLite3 LIB libsqlite3.a)
busline_web_library(box2d::box2d LIB libbox2d.a)
busline_web_library(simdjson::simdjson LIB libsimdjson.a)
busline_web_library(nlohmann_json::nlohmann_json)
busline_web_library(CLI11::CLI11)
busline_web_library(fmt::fmt DEFINES FMT_HEADER_ONLY=1)
# SDL's own headers include each other by bare name. Absent when only the headless runner was asked for.
if(EXISTS "${BUSLINE_WEB_PREFIX}/lib/libSDL2.a")
  busline_web_library(SDL2::SDL2 LIB libSDL2.a INCLUDES "${BUSLINE_WEB_PREFIX}/include/SDL2")
endif()
