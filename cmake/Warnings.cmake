# Warnings for our own targets. Third-party headers come in as SYSTEM includes.
#
# A dropped result that reports failure (OptionalError, WireResult and every [[nodiscard]] call) is
# an error, not a warning: GCC and clang both put an ignored [[nodiscard]] under -Wunused-result.

# The flags for a compiler of that CMake compiler id (tests/rules compiles with them too).
function(tamberlowen_warning_flags out compilerId)
  if(compilerId STREQUAL "GNU")
    set(shadow -Wshadow=local)
  else()
    set(shadow -Wshadow-uncaptured-local)
  endif()
  set(${out}
      -Wall -Wextra -Wpedantic ${shadow} -Wnon-virtual-dtor -Wno-missing-field-initializers -Werror=unused-result
      PARENT_SCOPE)
endfunction()

function(tamberlowen_warnings target)
  tamberlowen_warning_flags(flags "${CMAKE_CXX_COMPILER_ID}")
  target_compile_options(${target} PRIVATE ${flags})
endfunction()
