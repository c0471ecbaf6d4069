# Helpers shared by every subsystem's CMakeLists.txt.

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in sorted order,
# so a subsystem lands by adding its own folder without touching a shared list.
function(lumi_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# lumi_add_gtest(<name> [QT_MAIN] SOURCES <files…> LIBS <targets…> [ENV <VAR=value…>])
# One test executable, one CTest entry. QT_MAIN gives the tests a QApplication (offscreen)
# and a private home, settings and data folder; otherwise plain gtest_main.
function(lumi_add_gtest name)
  cmake_parse_arguments(T "QT_MAIN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} lumi_qt_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE LUMI_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                             LUMI_SOURCE_DATA_DIR="${LUMI_SOURCE_DATA_DIR}"
                                             LUMI_PHOTOS_DIR="${CMAKE_SOURCE_DIR}/../shared/photos")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMIVANE_APPDATA=${LUMI_SOURCE_DATA_DIR};${T_ENV}"
    TIMEOUT 600)
endfunction()

# lumi_add_benchmark(<name> SOURCES <files…> LIBS <targets…>)
function(lumi_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
