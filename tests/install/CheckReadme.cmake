# The README's code blocks of the first client are the files the tests build: a change to either
# side that is not made to the other fails here.
#   -DREADME=... -DSOURCE_DIR=... -DFILES=relative/path,...
include(${CMAKE_CURRENT_LIST_DIR}/ReadmeBlocks.cmake)

string(REPLACE "," ";" files "${FILES}")
foreach(file ${files})
  readme_block(${README} "the file ${file}" block)
  file(READ ${SOURCE_DIR}/${file} content)
  if(NOT "${block}" STREQUAL "${content}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme-block.txt "${block}")
    message(FATAL_ERROR "README.md and ${file} differ; the README's block is in "
      "${CMAKE_CURRENT_BINARY_DIR}/readme-block.txt (diff it with ${SOURCE_DIR}/${file})")
  endif()
endforeach()
