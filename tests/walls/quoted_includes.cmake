# cmake -DSOURCE=<tree> -DROOTS=<build>/include-roots -P quoted_includes.cmake
#
# Fails for every quoted include of the product's C and C++ sources that the
# walls would not see: one with "..", an absolute one, one that names a file
# beside the including file (the compiler looks there first, whatever the
# include roots say), and one that no include root holds. The library's own
# sources (library/src/) are its own include folder, so a name of theirs is theirs.
cmake_minimum_required(VERSION 3.25)

set(rooms library/mesh library/picture library/formats module/platform module/settings module/generator
          module/plugin module/types module/plain library/include library/src hosts/cli hosts/web hosts/python)
# Where a quoted include may be found: every target's include root, and the
# library's public headers.
file(GLOB roots LIST_DIRECTORIES true ${ROOTS}/*)
list(APPEND roots ${SOURCE}/library/include)

set(faults 0)
foreach(room IN LISTS rooms)
  file(GLOB_RECURSE files ${SOURCE}/${room}/*.h ${SOURCE}/${room}/*.hpp ${SOURCE}/${room}/*.c
       ${SOURCE}/${room}/*.cpp)
  list(FILTER files EXCLUDE REGEX "/node_modules/")
  foreach(file IN LISTS files)
    cmake_path(GET file PARENT_PATH folder)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
      file(RELATIVE_PATH shown ${SOURCE} ${file})
      set(why "")
      if(name MATCHES "(^|/)\\.\\.(/|$)")
        set(why "goes up through '..'")
      elseif(IS_ABSOLUTE "${name}")
        set(why "is an absolute path")
      elseif(folder STREQUAL "${SOURCE}/library/src" AND EXISTS ${folder}/${name})
        # The library's own header, in its own include folder.
      elseif(EXISTS ${folder}/${name})
        set(why "names a file beside it, which the compiler finds there whatever the include roots offer")
      else()
        set(found FALSE)
        foreach(root IN LISTS roots)
          if(EXISTS ${root}/${name})
            set(found TRUE)
            break()
          endif()
        endforeach()
        if(NOT found)
          set(why "names no header that an include root offers")
        endif()
      endif()
      if(why)
        message("${shown}: #include \"${name}\" ${why}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} quoted includes around the walls")
endif()
message(STATUS "every quoted include goes through the include roots")
