# How the project is compiled and linked, for every library and test program the functions
# below make.
include(CheckLinkerFlag)

option(QV_UNITY_BUILD "Compile each library's sources in batches of a few files" ON)
set(QV_DEBUG_INFO full CACHE STRING "Debug information of the builds that have some: full or lines (line tables only)")
set_property(CACHE QV_DEBUG_INFO PROPERTY STRINGS full lines)

# Stack traces (sanitizers, crashes) need no more than line tables.
if(QV_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
elseif(NOT QV_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "QV_DEBUG_INFO is full or lines, not ${QV_DEBUG_INFO}")
endif()

# lld links the test programs several times faster than the default linker.
check_linker_flag(CXX -fuse-ld=lld QV_HAVE_LLD)
if(QV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Batches put a target's files into one compile, where GCC takes every file but the batch
# for a header and warns of each class that holds a type of the file's anonymous namespace
# (every test fixture there). Each file is still in one compile only, so that is sound; the
# warning for real headers then comes only from a build with -DQV_UNITY_BUILD=OFF.
function(qv_batch_sources target)
  if(QV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The libraries a slicing job spends its time in can be compiled from a profile of training
# jobs (scripts/setup makes one): the same code, its branches and inlining laid out for the
# paths the jobs take. The profile names each object by its path from the build folder on, so
# that a training build in another folder serves this one; a profile older than the sources
# serves the functions that did not change. GCC then warns, with no option to silence it, of
# each changed function the profile holds no counts for: in the built-from-profile libraries
# warnings do not stop the build, while the training and sanitizer builds of the same sources
# still stop on every one.
set(QV_PROFILE_GENERATE "" CACHE PATH "Folder the profiled libraries write their training profile to")
set(QV_PROFILE_USE "" CACHE PATH "Folder of the training profile the profiled libraries are compiled from")
function(qv_profiled target)
  if(QV_PROFILE_GENERATE)
    target_compile_options(${target} PRIVATE -fprofile-generate=${QV_PROFILE_GENERATE}
      -fprofile-update=prefer-atomic -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    target_link_options(${target} INTERFACE -fprofile-generate)
  elseif(QV_PROFILE_USE)
    target_compile_options(${target} PRIVATE -fprofile-use=${QV_PROFILE_USE} -fprofile-partial-training
      -fprofile-prefix-path=${CMAKE_BINARY_DIR} -Wno-missing-profile -Wno-coverage-mismatch -Wno-error)
    # The build tool cannot see a new profile; the stamp its training leaves, in the flags,
    # compiles the library again.
    set(trained "${QV_PROFILE_USE}/trained")
    set(stamp "none")
    if(EXISTS "${trained}")
      file(READ "${trained}" stamp)
      string(STRIP "${stamp}" stamp)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${trained}")
    target_compile_definitions(${target} PRIVATE QV_PROFILE_TRAINED=${stamp})
  endif()
endfunction()

# One library per source folder; its sources are every .cpp file of the folder.
function(qv_library target)
  cmake_parse_arguments(A "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
    target_link_libraries(${target} PUBLIC ${A_DEPS})
    qv_batch_sources(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One test program per library, <library>_tests, labelled by its subsystem. GUI: a Qt test
# program (label gui) with the GUI main; it runs on Qt's offscreen platform unless XVFB says
# that it needs the X server of scripts/test (OpenGL). LONG_TESTS: regular expressions of
# test names that CTest starts before the others (where it has no timings of its own yet,
# as in a fresh build), so that a long test does not start last and hold the run.
function(qv_tests library label)
  cmake_parse_arguments(A "GUI;XVFB" "" "DEPS;LABELS;LONG_TESTS" ${ARGN})
  set(target ${library}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(labels "${label};${A_LABELS}")
  set(offscreen OFF)
  if(A_GUI)
    # Defines main, so the plain main of qvtest_support is never taken from its archive.
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/guiTestMain.cpp)
    list(APPEND A_DEPS qvtest_gui_support)
    set(labels "${labels};gui")
    if(NOT A_XVFB)
      set(offscreen ON)
    endif()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${A_DEPS} qvtest_support GTest::gmock)
  qv_batch_sources(${target})
  list(REMOVE_ITEM labels "")
  qv_list_test_program(${target} ${offscreen} "${labels}")
  if(offscreen)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
  # Discovery flattens its properties into one list, which would split several labels
  # apart; they are set on the discovered tests afterwards instead.
  set(labelScript ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labelScript}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n")
  foreach(pattern ${A_LONG_TESTS})
    file(APPEND ${labelScript}
      "  foreach(test IN LISTS ${target}_TESTS)\n"
      "    if(test MATCHES \"${pattern}\")\n"
      "      set_tests_properties(\"\${test}\" PROPERTIES COST 1000)\n"
      "    endif()\n"
      "  endforeach()\n")
  endforeach()
  file(APPEND ${labelScript} "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labelScript})
endfunction()

# The test programs, for the runs of the programs outside CTest (scripts/test's sanitizer
# run): build/testPrograms.txt, a line each of the program, whether it runs on Qt's
# offscreen platform (offscreen or x11) and its labels, separated by ",".
function(qv_list_test_program target offscreen labels)
  if(offscreen)
    set(platform offscreen)
  else()
    set(platform x11)
  endif()
  list(JOIN labels "," labelText)
  set_property(GLOBAL APPEND PROPERTY QV_TEST_PROGRAMS "${target} ${platform} ${labelText}")
endfunction()
function(qv_write_test_programs)
  get_property(programs GLOBAL PROPERTY QV_TEST_PROGRAMS)
  list(JOIN programs "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/testPrograms.txt CONTENT "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_write_test_programs)
