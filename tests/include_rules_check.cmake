# The include rules of the sources, checked on every file under src/core and src/gui:
# - the core needs no display: no file under src/core may include a header of ImGui (imgui*, imstb_*, imconfig),
#   SDL, epoxy, GL/GLES or the window shell (portlatch/); the system path would let such a file compile;
# - the folders stand in layers, lowest first as listed below: the core's, then the GUI's above all of them. A file
#   may include headers of its own layer and of the layers below, never of a layer above. Every include is resolved
#   to the file the compiler would read, whatever its form: quoted (beside the including file first, then the
#   include roots), angle (the include roots) or relative ("../search/…").
# - the README's Architecture section lists the same layers in the same order.
# Each offending line is listed with its file, and the check fails.
#   cmake -DSOURCE_DIR=<repo> -P tests/include_rules_check.cmake
if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}/src/core" OR NOT IS_DIRECTORY "${SOURCE_DIR}/src/gui")
  message(FATAL_ERROR "SOURCE_DIR must name the repository, with src/core and src/gui (got '${SOURCE_DIR}')")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# The one list of the layers, lowest first. An entry is a tree (core or gui) and its folders in that layer,
# separated by commas; ROOT stands for the files at the tree's own root.
set(layers
  "core:util"
  "core:data"
  "core:net"
  "core:storage"
  "core:platform"
  "core:image_formats"
  "core:import_items"
  "core:canvas"
  "core:sidebar"
  "core:jobs"
  "core:import_intake"
  "core:residency"
  "core:semantic_search"
  "core:search"
  "core:app,native_drop,perf,ROOT"
  "gui:ROOT"
  "gui:platform"
  "gui:canvas"
  "gui:sidebar"
  "gui:search"
  "gui:app")

# Where the compiler looks for an include of each tree, after the including file's own folder for a quoted one:
# the core sees its own root; the GUI its own, the core's, and the repository's (the window shell's root).
set(roots_of_core "${SOURCE_DIR}/src/core")
set(roots_of_gui "${SOURCE_DIR}/src/gui" "${SOURCE_DIR}/src/core" "${SOURCE_DIR}")

set(layer_rank 0)
foreach(layer IN LISTS layers)
  string(REGEX MATCH "^([a-z]+):(.*)$" matched "${layer}")
  set(tree "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" folders "${CMAKE_MATCH_2}")
  foreach(folder IN LISTS folders)
    set(rank_of_${tree}/${folder} ${layer_rank})
  endforeach()
  math(EXPR layer_rank "${layer_rank} + 1")
endforeach()

# The tree ("core" or "gui") of an absolute path, empty when it is in neither.
function(tree_of path out)
  set(tree "")
  foreach(candidate core gui)
    string(FIND "${path}" "${SOURCE_DIR}/src/${candidate}/" at)
    if(at EQUAL 0)
      set(tree ${candidate})
    endif()
  endforeach()
  set(${out} "${tree}" PARENT_SCOPE)
endfunction()

# The layer of an absolute path inside a tree; an unlisted folder fails.
function(rank_of_path tree path out)
  file(RELATIVE_PATH relative "${SOURCE_DIR}/src/${tree}" "${path}")
  if(relative MATCHES "/")
    string(REGEX REPLACE "/.*" "" folder "${relative}")
  else()
    set(folder ROOT)
  endif()
  if(NOT DEFINED rank_of_${tree}/${folder})
    message(FATAL_ERROR "src/${tree}/${folder}/ stands in no layer: add it to the layers in this check and the README")
  endif()
  set(${out} ${rank_of_${tree}/${folder}} PARENT_SCOPE)
endfunction()

# The file an include names, as the compiler would find it among the project's sources; empty for a header of a
# library or the system.
function(resolve_include source tree form name out)
  set(candidates "")
  if(form STREQUAL "\"")
    get_filename_component(own_folder "${source}" DIRECTORY)
    list(APPEND candidates "${own_folder}")
  endif()
  list(APPEND candidates ${roots_of_${tree}})
  foreach(folder IN LISTS candidates)
    get_filename_component(path "${folder}/${name}" ABSOLUTE)
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(gui_include "^[ \t]*#[ \t]*include[ \t]*[<\"](imgui|imstb_|imconfig|backends/imgui|SDL|epoxy/|GL/|GLES|portlatch/)")
set(any_include "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")

set(gui_offences "")
set(layer_offences "")
set(checked 0)
foreach(tree core gui)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/src/${tree}/*")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    if(tree STREQUAL "core")
      file(STRINGS "${source}" lines REGEX "${gui_include}")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        string(APPEND gui_offences "\n  ${shown}: ${line}")
      endforeach()
    endif()

    rank_of_path(${tree} "${source}" source_rank)
    file(STRINGS "${source}" lines REGEX "${any_include}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "${any_include}" matched "${line}")
      resolve_include("${source}" ${tree} "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" included)
      # Only the project's own sources have a layer; a header of a library or the window shell stands outside.
      tree_of("${included}" included_tree)
      if(NOT included_tree)
        continue()
      endif()
      rank_of_path(${included_tree} "${included}" included_rank)
      if(included_rank GREATER source_rank)
        string(STRIP "${line}" line)
        file(RELATIVE_PATH included_shown "${SOURCE_DIR}" "${included}")
        string(APPEND layer_offences "\n  ${shown}: ${line} (${included_shown})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no files under ${SOURCE_DIR}/src")
endif()

# The README's numbered items under "## Architecture", in order: each names its layer's folders in backticks
# (`util/`) before its first colon, and "the files at the root" for a tree's root.
file(STRINGS "${SOURCE_DIR}/README.md" readme)
set(in_section FALSE)
set(readme_layers "")
foreach(line IN LISTS readme)
  if(line MATCHES "^## ")
    set(in_section FALSE)
    if(line STREQUAL "## Architecture")
      set(in_section TRUE)
    endif()
  elseif(in_section AND line MATCHES "^[0-9]+\\. ([^:]*)")
    set(head "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "`[a-z_]+/`" named "${head}")
    string(REGEX REPLACE "`([a-z_]+)/`" "\\1" named "${named}")
    if(head MATCHES "the files at the root")
      list(APPEND named ROOT)
    endif()
    list(JOIN named "," named)
    list(APPEND readme_layers "${named}")
  endif()
endforeach()
set(listed_layers "")
foreach(layer IN LISTS layers)
  string(REGEX REPLACE "^[a-z]+:" "" folders "${layer}")
  list(APPEND listed_layers "${folders}")
endforeach()

if(gui_offences)
  message(FATAL_ERROR "The core includes GUI headers:${gui_offences}")
endif()
if(layer_offences)
  message(FATAL_ERROR "These includes run from a lower layer to a higher one:${layer_offences}")
endif()
if(NOT readme_layers STREQUAL listed_layers)
  string(REPLACE ";" "\n  " readme_shown "${readme_layers}")
  string(REPLACE ";" "\n  " listed_shown "${listed_layers}")
  message(FATAL_ERROR "The README's Architecture section lists other layers than this check. The check's, lowest "
                      "first:\n  ${listed_shown}\nThe README's:\n  ${readme_shown}")
endif()
message(STATUS "${checked} files under src/core and src/gui include no header of a higher layer, the core no GUI "
               "header, and the README lists the same layers")
