# Include directories by layer.
#
# Headers are included by their path from the repository root
# ("discovery/device_record.h"), yet no target sees the whole root. Each
# library hands out its own headers through a folder of links in the build
# tree, build/include/<target>/discovery -> <source>/discovery, which is its
# PUBLIC (for an interface library INTERFACE) include directory. A target
# thus finds the headers of what it links and nothing else, and the compiler
# refuses the rest. The same facts go to build/layers.json, from which
# scripts/check-layers checks what a compiler cannot see: the order of the
# layers (scripts/layers.txt), and the headers of a folder's tests/ and
# internal/ parts and of a library that shares its folder with another.
#
# The rules, applied to every target once all folders are added:
# - an interface library hands out exactly the headers it names as its
#   sources (target_sources(... INTERFACE ...));
# - any other library hands out each folder that holds its sources, except
#   internal/ folders, which only the library itself sees; where an earlier
#   library already hands out the folder, a later one hands out only the
#   headers named like its own sources (ui/: lt_ui the folder, lt_dialogs
#   its dialogs' headers);
# - a loadable module hands out nothing; every target sees the folders of
#   its own sources (a test its tests/
#   folder, the toolkit its internal/ one) through build/include/<target>.private.
#
# lt_assign_include_dirs() is called once, at the end of the top CMakeLists.

set(LT_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

function(_lt_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lt_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target's files inside the source tree, as paths from its root.
function(_lt_target_files target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(headers ${target} INTERFACE_SOURCES)
  set(files "")
  foreach(s IN LISTS sources headers)
    if(s MATCHES "NOTFOUND$" OR s MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${abs} NORMALIZE in_source)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${abs} NORMALIZE in_build)
    if(in_source AND NOT in_build)
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
      list(APPEND files ${rel})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(_lt_link_paths include_dir)
  foreach(path IN LISTS ARGN)
    cmake_path(GET path PARENT_PATH parent)
    file(MAKE_DIRECTORY ${include_dir}/${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${include_dir}/${path} SYMBOLIC)
  endforeach()
endfunction()

function(_lt_json_list out)
  set(text "")
  foreach(item IN LISTS ARGN)
    if(text)
      string(APPEND text ", ")
    endif()
    string(APPEND text "\"${item}\"")
  endforeach()
  set(${out} "[${text}]" PARENT_SCOPE)
endfunction()

function(lt_assign_include_dirs)
  # Links only; removing the folder removes no file they point to.
  file(REMOVE_RECURSE ${LT_INCLUDE_ROOT})
  _lt_targets_in(${CMAKE_SOURCE_DIR} targets)
  set(handed_out "")
  set(records "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _lt_target_files(${target} files)
    set(folders "")
    foreach(f IN LISTS files)
      cmake_path(GET f PARENT_PATH folder)
      list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)

    set(public "")
    if(type STREQUAL "INTERFACE_LIBRARY")
      foreach(f IN LISTS files)
        if(f MATCHES "\\.h$")
          list(APPEND public ${f})
        endif()
      endforeach()
    elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
      foreach(folder IN LISTS folders)
        if(folder MATCHES "(^|/)internal$")
          continue()
        endif()
        list(FIND handed_out ${folder} index)
        if(index EQUAL -1)
          list(APPEND public ${folder})
          list(APPEND handed_out ${folder})
          continue()
        endif()
        foreach(f IN LISTS files)
          cmake_path(GET f PARENT_PATH parent)
          string(REGEX REPLACE "\\.(cpp|c)$" ".h" header ${f})
          if(parent STREQUAL folder AND NOT header STREQUAL f AND EXISTS ${CMAKE_SOURCE_DIR}/${header})
            list(APPEND public ${header})
          endif()
        endforeach()
      endforeach()
    endif()
    set(private "")
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(folders "")
    endif()
    foreach(folder IN LISTS folders)
      list(FIND public ${folder} index)
      if(index EQUAL -1)
        list(APPEND private ${folder})
      endif()
    endforeach()

    if(public)
      _lt_link_paths(${LT_INCLUDE_ROOT}/${target} ${public})
      if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${LT_INCLUDE_ROOT}/${target})
      else()
        target_include_directories(${target} PUBLIC ${LT_INCLUDE_ROOT}/${target})
      endif()
    endif()
    if(private)
      _lt_link_paths(${LT_INCLUDE_ROOT}/${target}.private ${private})
      target_include_directories(${target} PRIVATE ${LT_INCLUDE_ROOT}/${target}.private)
    endif()

    if(type STREQUAL "INTERFACE_LIBRARY")
      set(sees "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>")
    else()
      set(sees "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    endif()
    _lt_json_list(files_json ${files})
    _lt_json_list(public_json ${public})
    _lt_json_list(private_json ${private})
    list(APPEND records "  {\"name\": \"${target}\", \"files\": ${files_json},
   \"public\": ${public_json}, \"private\": ${private_json},
   \"sees\": \"$<JOIN:${sees},:>\"}")
  endforeach()
  list(JOIN records ",\n" body)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.json CONTENT
    "{\"include_root\": \"${LT_INCLUDE_ROOT}\",\n \"targets\": [\n${body}\n]}\n")
endfunction()
