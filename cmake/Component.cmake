# One component = one folder. Its library is every *.cpp in the folder except
# *_test.cpp, *_main.cpp and *_fuzzer.cpp; its GoogleTest executable is every
# *_test.cpp; with QZ_FUZZ every *_fuzzer.cpp becomes a libFuzzer executable of
# the same name in <build>/fuzzers; every *.js that is not a *.test.js is
# embedded into the library as a byte array (see comm/embedded_text.h); every
# *.test.js runs under node's own test runner.
# Globs are re-checked at build time, so adding a file needs no CMake edit.

set(QZ_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake)
set_property(GLOBAL PROPERTY QZ_NODE_TESTS "")

function(qz_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_main.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cpp)
  file(GLOB jss CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.js)
  file(GLOB jstests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.test.js)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(mains)
    list(REMOVE_ITEM srcs ${mains})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM srcs ${fuzzers})
  endif()
  if(jstests)
    list(REMOVE_ITEM jss ${jstests})
  endif()

  set(embedded "")
  foreach(js ${jss})
    get_filename_component(stem ${js} NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${js} -DOUT=${out} -DSTEM=${stem} -P ${QZ_EMBED_SCRIPT}
      DEPENDS ${js} ${QZ_EMBED_SCRIPT}
      COMMENT "Embedding ${stem}.js")
    list(APPEND embedded ${out})
  endforeach()

  add_library(${name} STATIC ${srcs} ${embedded} ${CMAKE_SOURCE_DIR}/comm/empty.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()

  if(QZ_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(QZ_FUZZ AND fuzzers)
    foreach(f ${fuzzers})
      get_filename_component(fn ${f} NAME_WE)
      add_executable(${fn} ${f})
      target_link_libraries(${fn} PRIVATE ${name})
      target_link_options(${fn} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${fn} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    endforeach()
  endif()
  if(QZ_BUILD_TESTS AND jstests)
    foreach(t ${jstests})
      get_filename_component(tn ${t} NAME)
      add_test(NAME js.${name}.${tn} COMMAND ${QZ_NODE} --test ${t}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endforeach()
  endif()
endfunction()
