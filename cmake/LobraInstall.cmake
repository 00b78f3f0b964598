# What an install holds, and the packages made of it: on Windows one folder
# (Lobra-*-win64.zip); elsewhere the GNU layout, and three Debian packages
# (cpack -G DEB): lobra (the command, the module, the page, the manual page,
# bash completion, examples), liblobra1 (the library) and liblobra-dev
# (headers, the CMake package).

install(TARGETS Lobra
  LIBRARY DESTINATION ${LOBRA_MODULE_DEST} COMPONENT lobra
  RUNTIME DESTINATION ${LOBRA_MODULE_DEST} COMPONENT lobra)
if(LOBRA_BUILD_CLI)
  install(TARGETS lobra RUNTIME DESTINATION ${LOBRA_BIN_DEST} COMPONENT lobra)
endif()
install(FILES README.md DESTINATION ${LOBRA_DOC_DEST} COMPONENT lobra)
# The licence's terms: each Debian package carries them in its copyright
# file (cmake/copyright), in share/doc/PACKAGE under the prefix; the Windows
# folder as LICENSE.
if(WIN32)
  install(FILES LICENSE DESTINATION ${LOBRA_DOC_DEST} COMPONENT lobra)
  set(LOBRA_TERMS_FILE LICENSE)
else()
  foreach(package IN ITEMS lobra liblobra1 liblobra-dev)
    install(FILES cmake/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
  endforeach()
  set(LOBRA_TERMS_FILE ${CMAKE_INSTALL_DATAROOTDIR}/doc/liblobra-dev/copyright)
endif()
install(DIRECTORY examples DESTINATION ${LOBRA_DOC_DEST} COMPONENT lobra FILES_MATCHING PATTERN "*.ini"
        PATTERN "*.json")

# The customizer page, from a WebAssembly build of this project (build-web).
set(LOBRA_WEB_PAGE "" CACHE FILEPATH "lobra.html from a WebAssembly build, to ship in the package")
if(LOBRA_WEB_PAGE)
  if(WIN32)
    install(FILES ${LOBRA_WEB_PAGE} DESTINATION . COMPONENT lobra)
  else()
    install(FILES ${LOBRA_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lobra COMPONENT lobra)
  endif()
endif()

# The library with its headers and a CMake package: find_package(Lobra)
# gives Lobra::lobra.
install(TARGETS lobra_shared EXPORT LobraTargets
  LIBRARY DESTINATION ${LOBRA_LIB_DEST} COMPONENT liblobra1 NAMELINK_COMPONENT liblobra-dev
  ARCHIVE DESTINATION ${LOBRA_LIB_DEST} COMPONENT liblobra-dev
  RUNTIME DESTINATION ${LOBRA_BIN_DEST} COMPONENT liblobra1)
install(FILES library/include/lobra/lobra.h library/include/lobra/lobra_c.h module/plain/generator_settings.h
              module/plain/plain_types.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lobra COMPONENT liblobra-dev)
set(LOBRA_CMAKE_DEST ${CMAKE_INSTALL_LIBDIR}/cmake/Lobra)
install(EXPORT LobraTargets NAMESPACE Lobra:: DESTINATION ${LOBRA_CMAKE_DEST} COMPONENT liblobra-dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/LobraConfig.cmake.in ${CMAKE_BINARY_DIR}/LobraConfig.cmake
  INSTALL_DESTINATION ${LOBRA_CMAKE_DEST})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LobraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/LobraConfig.cmake ${CMAKE_BINARY_DIR}/LobraConfigVersion.cmake
  DESTINATION ${LOBRA_CMAKE_DEST} COMPONENT liblobra-dev)
if(NOT WIN32)
  # And for pkg-config: `pkg-config --cflags --libs lobra`.
  set(LOBRA_PC_DEST ${LOBRA_LIB_DEST}/pkgconfig)
  # The prefix as it is, as pkg-config's users expect (it leaves out the
  # system's own folders then): the one the install is made for, which
  # `cmake --install --prefix` gives only when it runs, so the line is
  # filled in then (in a folder of each install's own, as installs may run
  # at once). An install unpacked elsewhere (DESTDIR) is found with
  # --define-variable=prefix=FOLDER.
  set(LOBRA_PC_PREFIX "@LOBRA_PC_PREFIX@")
  foreach(kind IN ITEMS INCLUDEDIR LIBDIR)
    set(folder ${CMAKE_INSTALL_${kind}})
    if(kind STREQUAL LIBDIR)
      set(folder ${LOBRA_LIB_DEST})
    endif()
    if(IS_ABSOLUTE "${folder}")
      set(LOBRA_PC_${kind} "${folder}")
    else()
      set(LOBRA_PC_${kind} "\${prefix}/${folder}")
    endif()
  endforeach()
  configure_file(cmake/lobra.pc.in ${CMAKE_BINARY_DIR}/lobra.pc.in @ONLY)
  if(IS_ABSOLUTE "${LOBRA_PC_DEST}")
    set(pc_folder "${LOBRA_PC_DEST}")
  else()
    set(pc_folder "\${CMAKE_INSTALL_PREFIX}/${LOBRA_PC_DEST}")
  endif()
  install(CODE "
    set(LOBRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    string(MD5 pc_install \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(pc_file \"${CMAKE_BINARY_DIR}/pkgconfig/\${pc_install}/lobra.pc\")
    configure_file(\"${CMAKE_BINARY_DIR}/lobra.pc.in\" \"\${pc_file}\" @ONLY)
    file(INSTALL DESTINATION \"${pc_folder}\" TYPE FILE FILES \"\${pc_file}\")"
    COMPONENT liblobra-dev)
endif()

if(NOT WIN32 AND LOBRA_BUILD_CLI AND NOT CMAKE_CROSSCOMPILING)
  # The manual page, written by lobra itself from the source of its --help.
  set(LOBRA_MAN ${CMAKE_BINARY_DIR}/lobra.1)
  add_custom_command(OUTPUT ${LOBRA_MAN}.gz
    COMMAND $<TARGET_FILE:lobra> --manual ${LOBRA_MAN}
    COMMAND gzip -9nf ${LOBRA_MAN}
    DEPENDS lobra
    COMMENT "Making the manual page lobra(1)")
  # Each package's Debian change log.
  string(TIMESTAMP LOBRA_YEAR "%Y" UTC)
  # Each package's change log (a native package's is named changelog).
  file(WRITE ${CMAKE_BINARY_DIR}/changelog
    "lobra (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * The lobra command, the Lobra.vqp module, the library and the page.\n\n"
    " -- The Lobra developers <maintainers@users.noreply.c-seed-bdd9a5d6.example>  "
    "Mon, 14 Dec 2026 12:00:00 +0000\n")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/changelog)
  add_custom_target(lobra_manual ALL DEPENDS ${LOBRA_MAN}.gz ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${LOBRA_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT lobra)
  install(FILES hosts/cli/lobra.bash-completion DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME lobra COMPONENT lobra)
  foreach(package IN ITEMS lobra liblobra1 liblobra-dev)
    install(FILES ${CMAKE_BINARY_DIR}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
  endforeach()
  # CPack calls ldconfig from the library's maintainer scripts as well as by
  # the trigger that Debian asks for; the calls do no harm. For the Debian
  # package alone (made component by component): a plain install leaves
  # lintian's folder out.
  install(FILES cmake/liblobra1.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME liblobra1 COMPONENT liblobra1 EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME Lobra)
set(CPACK_PACKAGE_VENDOR "The Lobra developers")
set(CPACK_PACKAGE_CONTACT "The Lobra developers <maintainers@users.noreply.c-seed-bdd9a5d6.example>")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL lobra liblobra1 liblobra-dev)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lobra.example.org/")
  set(CPACK_DEBIAN_LOBRA_PACKAGE_NAME lobra)
  set(CPACK_DEBIAN_LOBRA_PACKAGE_SECTION graphics)
  set(CPACK_COMPONENT_LOBRA_DESCRIPTION
    "lobed solids of revolution: command, module and customizer page\n"
    "lobra runs a shape-generator module of the Lobra plug-in interface on a\n"
    "settings file and writes the shape as STL, OBJ, PLY, 3MF or glTF meshes, a\n"
    "preview picture or the raw grid; batches of parameter sets and sweeps, with\n"
    "a contact sheet. The package also holds the Lobra.vqp module and the\n"
    "customizer page.")
  set(CPACK_DEBIAN_LIBLOBRA1_PACKAGE_NAME liblobra1)
  set(CPACK_DEBIAN_LIBLOBRA1_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBLOBRA1_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_LIBLOBRA1_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/triggers)
  set(CPACK_COMPONENT_LIBLOBRA1_DESCRIPTION
    "lobed solids of revolution: the library\n"
    "The library under every Lobra host: the settings table, reading values as the\n"
    "module does, shapes, meshes, facts and the writers, with a C interface.")
  set(CPACK_DEBIAN_LIBLOBRA-DEV_PACKAGE_NAME liblobra-dev)
  set(CPACK_DEBIAN_LIBLOBRA-DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_LIBLOBRA-DEV_PACKAGE_DEPENDS "liblobra1 (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_LIBLOBRA-DEV_DESCRIPTION
    "lobed solids of revolution: development files\n"
    "Headers (lobra/lobra.h, lobra/lobra_c.h), the CMake package and the pkg-config\n"
    "file of the Lobra library: find_package(Lobra) gives Lobra::lobra, and\n"
    "pkg-config --cflags --libs lobra its flags.")
endif()
include(CPack)
