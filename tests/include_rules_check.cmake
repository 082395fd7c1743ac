# The core's include rules, checked on every file under CORE_DIR:
# - it needs no display: no file may include a header of ImGui (imgui*, imstb_*, imconfig), SDL, epoxy, GL/GLES or
#   the window shell (portlatch/); the system path would let such a file compile;
# - its folders stand in layers, lowest first, as the README's architecture section lists them; a file may include
#   headers of its own layer and of the layers below, never of a layer above. The files at the core's root and the
#   folders named in the top layer form one layer.
# Each offending line is listed with its file, and the check fails.
#   cmake -DCORE_DIR=<repo>/src/core -P tests/core_includes_check.cmake
if(NOT CORE_DIR OR NOT IS_DIRECTORY "${CORE_DIR}")
  message(FATAL_ERROR "CORE_DIR must name the core's source folder (got '${CORE_DIR}')")
endif()

# One entry a layer, lowest first; folders of one layer are separated by commas, and ROOT stands for the files
# at the core's root.
set(layers
  util
  data
  net
  storage
  platform
  image_formats
  import_items
  canvas
  sidebar
  jobs
  import_intake
  residency
  semantic_search
  search
  "app,native_drop,perf,ROOT")

set(layer_rank 0)
foreach(layer IN LISTS layers)
  string(REPLACE "," ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_of_${folder} ${layer_rank})
  endforeach()
  math(EXPR layer_rank "${layer_rank} + 1")
endforeach()

# The layer of a path relative to CORE_DIR ("canvas/canvas.hpp", "crop_flow.hpp"); an unlisted folder fails.
function(rank_of_path path out)
  if(NOT path MATCHES "/")
    set(${out} ${rank_of_ROOT} PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" folder "${path}")
  if(NOT DEFINED rank_of_${folder})
    message(FATAL_ERROR "src/core/${folder}/ stands in no layer: add it to the layers in this check and the README")
  endif()
  set(${out} ${rank_of_${folder}} PARENT_SCOPE)
endfunction()

set(gui_include "^[ \t]*#[ \t]*include[ \t]*[<\"](imgui|imstb_|imconfig|backends/imgui|SDL|epoxy/|GL/|GLES|portlatch/)")
set(own_include "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${CORE_DIR}" "${CORE_DIR}/*")
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  message(FATAL_ERROR "no files under ${CORE_DIR}")
endif()

set(gui_offences "")
set(layer_offences "")
foreach(source IN LISTS sources)
  file(STRINGS "${CORE_DIR}/${source}" lines REGEX "${gui_include}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND gui_offences "\n  src/core/${source}: ${line}")
  endforeach()

  rank_of_path("${source}" source_rank)
  file(STRINGS "${CORE_DIR}/${source}" lines REGEX "${own_include}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${own_include}" matched "${line}")
    set(included "${CMAKE_MATCH_1}")
    # Only the core's own headers have a layer; a header of the GUI or of a library stands outside the order.
    if(NOT EXISTS "${CORE_DIR}/${included}")
      continue()
    endif()
    rank_of_path("${included}" included_rank)
    if(included_rank GREATER source_rank)
      string(STRIP "${line}" line)
      string(APPEND layer_offences "\n  src/core/${source}: ${line}")
    endif()
  endforeach()
endforeach()

if(gui_offences)
  message(FATAL_ERROR "The core includes GUI headers:${gui_offences}")
endif()
if(layer_offences)
  message(FATAL_ERROR "These includes run from a lower layer of the core to a higher one:${layer_offences}")
endif()
message(STATUS "${source_count} files under src/core include no GUI header and nothing from a higher layer")
