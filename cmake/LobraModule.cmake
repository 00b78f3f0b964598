# The module's rooms, each a target that offers only its own folder (see
# LobraRooms.cmake), and the loadable module Lobra.vqp built from them:
#
#   types      the grid record the host owns (declarations only)
#   plain      lobra/generator_settings.h and lobra/plain_types.h: the plain
#              declarations that the module and the library share
#   platform   the per-OS layer: INI reading, the decimal separator, UTF-16;
#              and for hosts, settings paths and the system's error words.
#              Every header is public: the library and lobra link it too
#   settings   reading the five settings       (types, plain; platform)
#   generator  the surface generator           (plain, types; platform's trig.h)
#   plugin     the two C entry points          (generator, settings, platform)

add_library(lobra_types INTERFACE)
lobra_offer(lobra_types types)

add_library(lobra_plain INTERFACE)
lobra_offer(lobra_plain lobra/generator_settings.h=include/lobra/generator_settings.h
            lobra/plain_types.h=include/lobra/plain_types.h)
target_compile_features(lobra_plain INTERFACE cxx_std_20)

# The INI scanner serves the POSIX reader; Windows has its own, but tests and
# fuzzers exercise the scanner everywhere.
if(WIN32)
  set(LOBRA_PLATFORM_SOURCES platform/win32.cpp platform/files_win32.cpp platform/ini_scanner.cpp)
else()
  set(LOBRA_PLATFORM_SOURCES platform/posix.cpp platform/files_posix.cpp platform/ini_scanner.cpp)
endif()
add_library(lobra_platform STATIC platform/utf.cpp ${LOBRA_PLATFORM_SOURCES})
lobra_offer(lobra_platform platform)
target_compile_features(lobra_platform PUBLIC cxx_std_20)

add_library(lobra_settings STATIC settings/settings.cpp)
lobra_offer(lobra_settings settings)
target_link_libraries(lobra_settings PUBLIC lobra_plain PRIVATE lobra_platform)

add_library(lobra_generator STATIC generator/surface.cpp)
lobra_offer(lobra_generator generator)
target_link_libraries(lobra_generator PUBLIC lobra_plain lobra_types PRIVATE lobra_platform)

# The entry points' declarations, for hosts that load a module.
add_library(lobra_plugin_api INTERFACE)
lobra_offer(lobra_plugin_api plugin/exports.h)
target_link_libraries(lobra_plugin_api INTERFACE lobra_types)

foreach(room IN ITEMS lobra_platform lobra_settings lobra_generator)
  set_target_properties(${room} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()

# The module's code as one name, for tests, fuzzers and benchmarks.
add_library(lobra_core INTERFACE)
target_link_libraries(lobra_core INTERFACE lobra_generator lobra_settings lobra_platform lobra_types lobra_plain
                                           lobra_plugin_api)

if(EMSCRIPTEN)
  return()  # the page links the generator itself, not the module
endif()

add_library(Lobra MODULE plugin/exports.cpp)
target_link_libraries(Lobra PRIVATE lobra_generator lobra_settings lobra_platform lobra_plugin_api)
set_target_properties(Lobra PROPERTIES
  PREFIX ""
  OUTPUT_NAME "Lobra"
  SUFFIX ".vqp"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  # The .def file names the module Lobra.vqp in its export directory and
  # exports the two entry points undecorated. The C++ and threads run times
  # are linked in, so the DLL needs only what every Windows has.
  target_sources(Lobra PRIVATE plugin/Lobra.def)
  target_link_options(Lobra PRIVATE -static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
  # Its reserve for exceptions is the module's own, given back at unload
  # (plugin/exports.cpp).
  target_compile_definitions(Lobra PRIVATE LOBRA_OWN_CXX_RUN_TIME)
else()
  # Exactly the two entry points leave the module, whatever the headers of the
  # C++ library mark as visible.
  set(LOBRA_EXPORT_MAP ${PROJECT_SOURCE_DIR}/plugin/exports.map)
  target_link_options(Lobra PRIVATE -Wl,--version-script=${LOBRA_EXPORT_MAP} -Wl,--exclude-libs,ALL)
  # The C++ run time linked in and hidden, as in the Windows DLL: a host that
  # loads the module need not load libstdc++ for it.
  if(NOT LOBRA_SANITIZE AND NOT LOBRA_BUILD_FUZZ)
    target_link_options(Lobra PRIVATE -static-libstdc++ -static-libgcc)
    # Its reserve for exceptions is the module's own, given back at unload
    # (plugin/exports.cpp); a shared run time's belongs to the process.
    target_compile_definitions(Lobra PRIVATE LOBRA_OWN_CXX_RUN_TIME)
  endif()
  # A sanitized module takes the sanitizer's symbols from the host program.
  if(NOT LOBRA_SANITIZE AND NOT LOBRA_BUILD_FUZZ)
    target_link_options(Lobra PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET Lobra APPEND PROPERTY LINK_DEPENDS ${LOBRA_EXPORT_MAP})
endif()
