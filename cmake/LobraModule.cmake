# The module's code as a static library (for tests, fuzzers and benchmarks)
# and the loadable module Lobra.vqp built from it.

# The INI scanner serves the POSIX reader; Windows has its own, but tests and
# fuzzers exercise the scanner everywhere.
if(WIN32)
  set(LOBRA_PLATFORM_SOURCES platform/win32.cpp platform/ini_scanner.cpp)
else()
  set(LOBRA_PLATFORM_SOURCES platform/posix.cpp platform/ini_scanner.cpp)
endif()

add_library(lobra_core STATIC
  generator/surface.cpp
  settings/settings.cpp
  platform/utf.cpp
  ${LOBRA_PLATFORM_SOURCES})
target_include_directories(lobra_core PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(lobra_core PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

if(EMSCRIPTEN)
  return()  # the page links the generator itself, not the module
endif()

add_library(Lobra MODULE plugin/exports.cpp)
target_link_libraries(Lobra PRIVATE lobra_core)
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
else()
  # Exactly the two entry points leave the module, whatever the headers of the
  # C++ library mark as visible.
  set(LOBRA_EXPORT_MAP ${PROJECT_SOURCE_DIR}/plugin/exports.map)
  target_link_options(Lobra PRIVATE -Wl,--version-script=${LOBRA_EXPORT_MAP} -Wl,--exclude-libs,ALL)
  # The C++ run time linked in and hidden, as in the Windows DLL: a host that
  # loads the module need not load libstdc++ for it.
  if(NOT LOBRA_SANITIZE AND NOT LOBRA_BUILD_FUZZ)
    target_link_options(Lobra PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # A sanitized module takes the sanitizer's symbols from the host program.
  if(NOT LOBRA_SANITIZE AND NOT LOBRA_BUILD_FUZZ)
    target_link_options(Lobra PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET Lobra APPEND PROPERTY LINK_DEPENDS ${LOBRA_EXPORT_MAP})
endif()
