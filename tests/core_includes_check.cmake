# The core library needs no display: no file under CORE_DIR may include a header of ImGui (imgui*, imstb_*,
# imconfig), SDL, epoxy, GL/GLES or the window shell (portlatch/). The system path would let such a file compile;
# this check lists each one with the offending line and fails.
#   cmake -DCORE_DIR=<repo>/src/core -P tests/core_includes_check.cmake
if(NOT CORE_DIR OR NOT IS_DIRECTORY "${CORE_DIR}")
  message(FATAL_ERROR "CORE_DIR must name the core's source folder (got '${CORE_DIR}')")
endif()

set(gui_include "^[ \t]*#[ \t]*include[ \t]*[<\"](imgui|imstb_|imconfig|backends/imgui|SDL|epoxy/|GL/|GLES|portlatch/)")
file(GLOB_RECURSE sources LIST_DIRECTORIES false "${CORE_DIR}/*")
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  message(FATAL_ERROR "no files under ${CORE_DIR}")
endif()

set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "${gui_include}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${CORE_DIR}" "${source}")
    string(STRIP "${line}" line)
    string(APPEND offences "\n  src/core/${shown}: ${line}")
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "The core includes GUI headers:${offences}")
endif()
message(STATUS "${source_count} files under src/core include no GUI header")
