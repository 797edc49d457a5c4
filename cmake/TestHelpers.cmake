include(GoogleTest)

# The CTest slots (PROCESSORS) of a test that runs a whole session: two application or fh-session
# processes with their displays, buses and the test service. Each process is busy for seconds while
# it starts, encodes and decodes, so a parallel run (`ctest -j`) counts such a test as more than one
# job, and never starts more of them at once than its cores carry. Under the sanitizers every
# process is several times as costly, so one such test takes a larger share.
if(TAMBERLOWEN_SANITIZE)
  set(TAMBERLOWEN_SESSION_TEST_PROCESSORS 3)
else()
  set(TAMBERLOWEN_SESSION_TEST_PROCESSORS 2)
endif()

# tamberlowen_sanitized_timeout(<out> <seconds>): a test's CTest TIMEOUT, doubled in a sanitized
# build, where every process runs several times slower; the bounds inside the tests are what decide.
function(tamberlowen_sanitized_timeout out seconds)
  if(TAMBERLOWEN_SANITIZE)
    math(EXPR seconds "${seconds} * 2")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# tamberlowen_test(NAME <name> SOURCES ... LIBS ... [ENV var=value ...] [WRAPPER cmd ...] [TIMEOUT seconds]
#                  [SESSION])
# One GoogleTest executable, its cases registered with CTest one by one, each bounded by TIMEOUT
# (120 s unless given).
# WRAPPER runs each case through a launcher script (for Xvfb or a private D-Bus session).
# SESSION marks cases that run whole sessions (TAMBERLOWEN_SESSION_TEST_PROCESSORS slots each).
function(tamberlowen_test)
  cmake_parse_arguments(T "SESSION" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;WRAPPER" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  tamberlowen_sanitized_timeout(T_TIMEOUT ${T_TIMEOUT})
  set(T_PROCESSORS 1)
  if(T_SESSION)
    set(T_PROCESSORS ${TAMBERLOWEN_SESSION_TEST_PROCESSORS})
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  tamberlowen_warnings(${T_NAME})
  # gtest_discover_tests passes ENVIRONMENT on as a plain list, so every variable after the first
  # would become a property name of its own: several variables are set by `cmake -E env` in front
  # of the test (and of its wrapper) instead.
  list(LENGTH T_ENV env_count)
  if(env_count GREATER 1)
    set(T_WRAPPER ${CMAKE_COMMAND} -E env ${T_ENV} ${T_WRAPPER})
    set(T_ENV "")
  endif()
  if(T_WRAPPER)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_WRAPPER}")
  endif()
  # Listing the cases of a wrapped test starts its wrapper (an Xvfb, a bus) too: on a busy machine
  # that takes longer than the default 5 s.
  # PROPERTIES is read as name-value pairs from a flat list: an empty ENVIRONMENT would vanish from
  # it and shift every later pair (ENVIRONMENT=TIMEOUT, and no time-out or share), so it goes in
  # only with a value.
  set(T_PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS})
  if(T_ENV)
    list(APPEND T_PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
endfunction()

# tamberlowen_session_test(<test> <seconds>): a plain add_test() test that runs a whole session: its
# TIMEOUT (tamberlowen_sanitized_timeout) and its share of a parallel run
# (TAMBERLOWEN_SESSION_TEST_PROCESSORS).
function(tamberlowen_session_test test seconds)
  tamberlowen_sanitized_timeout(seconds ${seconds})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds} PROCESSORS ${TAMBERLOWEN_SESSION_TEST_PROCESSORS})
endfunction()

# Every .cpp below DIR, for targets that collect an area's files.
function(tamberlowen_glob_sources out dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Adds every folder below the current one that has its own CMakeLists.txt. A core-only build adds
# just the folders of the shared core, its wrapper and the tolvane-ffi tool.
function(tamberlowen_add_subfolders)
  file(GLOB_RECURSE sublists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT sublists)
  foreach(sublist IN LISTS sublists)
    get_filename_component(subdir ${sublist} DIRECTORY)
    if(TAMBERLOWEN_CORE_ONLY AND NOT subdir MATCHES "^(core|apps/macos/Sources/TolvaneCore|tools/tolvane-ffi|tolvane-ffi)(/|$)")
      continue()
    endif()
    add_subdirectory(${subdir})
  endforeach()
endfunction()

# tamberlowen_test_uses_fh_session(<target>)
# The test target starts fh-session processes (tests/support/SessionProcess.h): it is built after
# fh-session and gets its path as FH_SESSION_PATH.
function(tamberlowen_test_uses_fh_session target)
  target_compile_definitions(${target} PRIVATE FH_SESSION_PATH="$<TARGET_FILE:fh-session>")
  add_dependencies(${target} fh-session)
endfunction()
