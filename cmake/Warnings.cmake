# Warnings for our own targets. Third-party headers come in as SYSTEM includes.
function(tamberlowen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow-uncaptured-local> -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
endfunction()
