# The walls between the rooms of the tree, held by the compiler: every target
# offers exactly its own public folder (or headers) through an include root
# of its own in the build tree, a folder of symbolic links:
#
#   build/include-roots/lobra_types/types -> <source>/module/types
#   build/include-roots/lobra_mesh_headers/mesh/mesh.h -> <source>/library/mesh/mesh.h
#
# A room with headers of its own offers them through a second target that
# only its own target links (lobra_mesh_internal). A target sees the roots of
# what it links and nothing else (the source root is never an include
# folder), so a file that includes from a room above it, from a room beside
# it that its target does not link, or another room's own header, fails to
# compile.

# lobra_offer(TARGET ENTRY...): TARGET offers each ENTRY, a path below the
# tier that holds the calling room (module/, library/ or hosts/: mesh/mesh.h
# from library/mesh/CMakeLists.txt), under the same name; ENTRY may be
# NAME=PATH to offer PATH, below the source root, as NAME
# (lobra/plain_types.h=module/plain/plain_types.h).
function(lobra_offer target)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  foreach(entry IN LISTS ARGN)
    if(entry MATCHES "^([^=]+)=(.+)$")
      set(name ${CMAKE_MATCH_1})
      set(source ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2})
    else()
      set(name ${entry})
      cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH tier)
      set(source ${tier}/${entry})
    endif()
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target} offers ${name}, but ${source} does not exist")
    endif()
    cmake_path(GET name PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(REMOVE ${root}/${name})
    file(CREATE_LINK ${source} ${root}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
