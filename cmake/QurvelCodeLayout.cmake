# qurvel_code_layout(<target>)
#
# How a library's code lies, for the work a change or a resynchronisation does on every record:
#
# - Calls into another library load their target from the GOT at the call (-fno-plt): no jump
#   through a PLT stub, a table of them apart from the code that calls them.
# - The functions that work runs lie in the order they first run (cmake/code-order.txt, written by
#   scripts/code-order). The code of each step of it then lies together and fills the instruction
#   cache's sets evenly; spread over the libraries as the compiler leaves it, the functions of one
#   step fall on the sets unevenly, more lines on many than they have ways, and evict each other on
#   every record. This needs a linker that takes an order of symbols (lld, which -fuse-ld=lld
#   finds); without one the link keeps its own order.
include(CheckLinkerFlag)
set(QURVEL_CODE_ORDER_FILE ${CMAKE_CURRENT_LIST_DIR}/code-order.txt)
option(QURVEL_CODE_ORDER "Lay out the libraries' functions in the order of cmake/code-order.txt (lld)" ON)
if(QURVEL_CODE_ORDER)
  check_linker_flag(CXX "-fuse-ld=lld;LINKER:--symbol-ordering-file=${QURVEL_CODE_ORDER_FILE}"
                    QURVEL_LINKER_ORDERS_CODE)
  if(NOT QURVEL_LINKER_ORDERS_CODE)
    message(STATUS "Code order: no linker here takes an order of symbols (lld); the libraries keep the default order")
  endif()
endif()

function(qurvel_code_layout target)
  target_compile_options(${target} PRIVATE -fno-plt)
  if(NOT QURVEL_CODE_ORDER OR NOT QURVEL_LINKER_ORDERS_CODE)
    return()
  endif()
  # A function in a section of its own, so that the link can place each where the order says.
  target_compile_options(${target} PRIVATE -ffunction-sections)
  # The order names functions as they were when it was written: one renamed since is left where
  # the link puts it, without a warning.
  target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--symbol-ordering-file=${QURVEL_CODE_ORDER_FILE}
                      LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QURVEL_CODE_ORDER_FILE})
endfunction()
