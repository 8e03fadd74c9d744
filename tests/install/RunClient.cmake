# Configures and builds a client project against the installed package, as a user of the library
# would, and runs its program. With README and OUTPUT_MARKER the program must print exactly the
# README's block after that marker.
#   -DPREFIX=... -DCLIENT_SOURCE=... -DCLIENT_BUILD=... -DCLIENT_PROGRAM=... -DCXX=...
#   [-DREADME=... -DOUTPUT_MARKER=...]
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

file(REMOVE_RECURSE ${CLIENT_BUILD})
run(${CMAKE_COMMAND} -S ${CLIENT_SOURCE} -B ${CLIENT_BUILD} -G Ninja
  -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${CLIENT_BUILD})

execute_process(COMMAND ${CLIENT_BUILD}/${CLIENT_PROGRAM} OUTPUT_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CLIENT_PROGRAM} failed (${result})")
endif()
if(README)
  include(${CMAKE_CURRENT_LIST_DIR}/ReadmeBlocks.cmake)
  readme_block(${README} "${OUTPUT_MARKER}" expected)
  if(NOT "${output}" STREQUAL "${expected}")
    message(FATAL_ERROR "${CLIENT_PROGRAM} printed what README.md does not say; README.md says:\n${expected}")
  endif()
endif()
