# One library per source folder; its sources are every .cpp file of the folder.
function(qv_library target)
  cmake_parse_arguments(A "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One test program per library, <library>_tests, labelled by its subsystem.
function(qv_tests library label)
  cmake_parse_arguments(A "" "" "DEPS;LABELS" ${ARGN})
  set(target ${library}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${A_DEPS} qvtest_support GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label};${A_LABELS}" TIMEOUT 300)
endfunction()
