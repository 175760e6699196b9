# lt_add_test(NAME name SOURCES ... LIBS ... [UI] [TIMEOUT seconds]
#             [WRAP command ...] [ARGS argument ...])
#
# Builds one GoogleTest binary and registers it with CTest. Every test binary
# runs inside a network namespace of its own that has only loopback
# (scripts/netns-run), so that no test can send a datagram off the machine.
# UI tests run on Qt's offscreen platform. WRAP names a command that runs
# the binary inside the namespace (it gets the binary and ARGS as its own
# arguments).
function(lt_add_test)
  cmake_parse_arguments(T "UI" "NAME;TIMEOUT" "SOURCES;LIBS;WRAP;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Each test binary in a folder of its own: tests stage files in TMP beside
  # their executable, and binaries that CTest runs side by side must not
  # empty each other's staging folder.
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_CURRENT_BINARY_DIR}/tests/${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${T_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run ${T_WRAP} $<TARGET_FILE:${T_NAME}> ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels "")
  set(env "")
  if(T_UI)
    list(APPEND labels ui)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}" ENVIRONMENT "${env}")
  # UI tests reach fontconfig, whose known leak the suppressions name by
  # function; only full stacks show that name.
  if(T_UI AND LT_SANITIZE MATCHES "address")
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
  endif()
endfunction()
