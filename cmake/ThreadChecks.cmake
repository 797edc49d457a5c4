# TAMBERLOWEN_THREAD_CHECKS makes every main-thread entry check its thread and stop the process when
# it is another (FarHandCore/Threading/MainThreadCheck.h). It follows TAMBERLOWEN_DEVELOPMENT: on in
# development (and test) builds, off otherwise, whatever order a build folder was configured in: a
# folder first configured without the development option and later with it has the checks on, and
# one turned back has them off. A value set by hand (-DTAMBERLOWEN_THREAD_CHECKS=…, on the first
# configure or later, to one other than the rule gave) is kept until it is set back to the rule's.
#
# How: the rule keeps the value it last gave the option in an internal cache entry. A cached option
# that still holds that value was never chosen by hand and follows the development option again; a
# cached option without the entry was chosen on the command line of a first configure (the entry
# then records the rule's value of that moment), or comes from a folder configured before this rule
# (which gave it the development option's value then) and follows too. Included once, from the top-level CMakeLists.txt, after TAMBERLOWEN_DEVELOPMENT.

set(_thread_checks_rule OFF)
if(TAMBERLOWEN_DEVELOPMENT)
  set(_thread_checks_rule ON)
endif()

set(_thread_checks_follow ON)
if(DEFINED CACHE{TAMBERLOWEN_THREAD_CHECKS})
  set(_thread_checks_cached OFF)
  if(TAMBERLOWEN_THREAD_CHECKS)
    set(_thread_checks_cached ON)
  endif()
  if(DEFINED CACHE{TAMBERLOWEN_THREAD_CHECKS_RULE_GAVE})
    if(NOT _thread_checks_cached STREQUAL TAMBERLOWEN_THREAD_CHECKS_RULE_GAVE)
      set(_thread_checks_follow OFF)
    endif()
  elseif(NOT EXISTS "${CMAKE_BINARY_DIR}/CMakeCache.txt")
    # The first configure of this folder: the value came with the command. The rule's value is
    # kept beside it, so the next configure still tells the two apart.
    set(_thread_checks_follow OFF)
    set(TAMBERLOWEN_THREAD_CHECKS_RULE_GAVE ${_thread_checks_rule} CACHE INTERNAL
        "The value the development option last gave TAMBERLOWEN_THREAD_CHECKS")
  endif()
endif()

if(_thread_checks_follow)
  set(TAMBERLOWEN_THREAD_CHECKS ${_thread_checks_rule} CACHE BOOL
      "Stop the process when main-thread code runs on another thread (follows TAMBERLOWEN_DEVELOPMENT)" FORCE)
  set(TAMBERLOWEN_THREAD_CHECKS_RULE_GAVE ${_thread_checks_rule} CACHE INTERNAL
      "The value the development option last gave TAMBERLOWEN_THREAD_CHECKS")
  message(STATUS "Main-thread checks: ${_thread_checks_rule} (following TAMBERLOWEN_DEVELOPMENT)")
else()
  # A value given with -D and no type becomes the option it is (its value stays).
  set(TAMBERLOWEN_THREAD_CHECKS ${TAMBERLOWEN_THREAD_CHECKS} CACHE BOOL
      "Stop the process when main-thread code runs on another thread (follows TAMBERLOWEN_DEVELOPMENT)")
  message(STATUS "Main-thread checks: ${TAMBERLOWEN_THREAD_CHECKS} (set by hand)")
endif()

unset(_thread_checks_rule)
unset(_thread_checks_follow)
unset(_thread_checks_cached)
