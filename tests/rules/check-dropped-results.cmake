# cmake -DCOMPILER=<c++ compiler> -DFLAGS=<flags, ;-separated> -DINCLUDE=<include folder>
#       -DSOURCE=<dropped_results_probe.cpp> -P check-dropped-results.cmake
#
# Passes when the probe builds with its results kept and is refused with them dropped, with one
# -Wunused-result error at each line that drops one (marked "// dropped ..." in the probe).
foreach(variable COMPILER FLAGS INCLUDE SOURCE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check-dropped-results.cmake needs -D${variable}=...")
  endif()
endforeach()

set(compile ${CMAKE_COMMAND} -E env LC_ALL=C ${COMPILER} -std=c++20 ${FLAGS} -I${INCLUDE} -fsyntax-only)

execute_process(COMMAND ${compile} -DKEEP_RESULTS ${SOURCE} RESULT_VARIABLE kept ERROR_VARIABLE keptErrors
                                                                     OUTPUT_VARIABLE keptOutput)
if(NOT kept EQUAL 0)
  message(FATAL_ERROR "FAIL: the probe with its results kept does not build:\n${keptOutput}${keptErrors}")
endif()

execute_process(COMMAND ${compile} ${SOURCE} RESULT_VARIABLE dropped ERROR_VARIABLE droppedErrors
                                                     OUTPUT_VARIABLE droppedOutput)
set(diagnostics "${droppedOutput}${droppedErrors}")
if(dropped EQUAL 0)
  message(FATAL_ERROR "FAIL: a source that drops results builds:\n${diagnostics}")
endif()

file(STRINGS ${SOURCE} lines)
get_filename_component(name ${SOURCE} NAME)
set(number 0)
set(marked 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "// dropped ([A-Za-z]+)")
    set(type ${CMAKE_MATCH_1})
    math(EXPR marked "${marked} + 1")
    string(REGEX MATCH "${name}:${number}:[0-9]+: error: [^\n]*unused-result" found "${diagnostics}")
    if(NOT found)
      message(FATAL_ERROR "FAIL: the dropped ${type} at line ${number} is not refused as an unused result:\n"
                          "${diagnostics}")
    endif()
    message(STATUS "refused: the dropped ${type} at line ${number}")
  endif()
endforeach()
if(NOT marked EQUAL 6)
  message(FATAL_ERROR "FAIL: the probe marks ${marked} dropped results, not 6")
endif()
