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

# lumi_add_gtest(<name> [QT_MAIN|GUI_MAIN] SOURCES <files…> LIBS <targets…> [ENV <VAR=value…>])
# One test executable, one CTest entry. QT_MAIN gives the tests a QApplication (offscreen)
# and a private home, settings and data folder; GUI_MAIN the same with a QGuiApplication (for
# libraries without Qt Widgets); otherwise plain gtest_main.
function(lumi_add_gtest name)
  cmake_parse_arguments(T "QT_MAIN;GUI_MAIN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} lumi_qt_gui_test_main GTest::gtest GTest::gmock)
  elseif(T_QT_MAIN)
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

# lumi_glob_library(<name> [DIR <folder>] [LIBS <targets…>])
# A static library of every *.cpp and *.h directly in DIR (default: the current folder),
# main.cpp excepted; nothing is made while the folder has no sources yet.
function(lumi_glob_library name)
  cmake_parse_arguments(L "" "DIR" "LIBS" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${L_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  file(GLOB hdrs CONFIGURE_DEPENDS ${L_DIR}/*.h)
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # Links are resolved once every folder is read (lumi_resolve_links), so a library may name
  # a neighbour that a later folder defines, or one that has not landed yet.
  set_target_properties(${name} PROPERTIES LUMI_WANTED_LIBS "${L_LIBS}")
  set_property(GLOBAL APPEND PROPERTY LUMI_GLOB_LIBRARIES ${name})
endfunction()

# Links each globbed library to those of its wanted libraries that exist (imported targets
# with "::" always do). Called once from the top-level CMakeLists.txt after src/ and tools/.
function(lumi_resolve_links)
  get_property(libs GLOBAL PROPERTY LUMI_GLOB_LIBRARIES)
  foreach(lib IN LISTS libs)
    get_target_property(wanted ${lib} LUMI_WANTED_LIBS)
    foreach(w IN LISTS wanted)
      if(TARGET ${w})
        target_link_libraries(${lib} PUBLIC ${w})
      elseif(NOT w MATCHES "::")
        message(STATUS "${lib}: ${w} is not built yet, not linked")
      else()
        message(FATAL_ERROR "${lib}: missing ${w}")
      endif()
    endforeach()
  endforeach()
endfunction()

# lumi_glob_tests(<name> [QT_MAIN|GUI_MAIN] [DIR <folder>] LIBS <targets…>)
# One test executable of every *.cpp directly in DIR; nothing while there are none. Every
# library named must be a target already.
function(lumi_glob_tests name)
  cmake_parse_arguments(G "QT_MAIN;GUI_MAIN" "DIR" "LIBS" ${ARGN})
  if(NOT G_DIR)
    set(G_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${G_DIR}/*.cpp ${G_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  # Every named library must exist: a misspelt or missing one is an error here rather than a
  # test that silently links less than it says.
  set(libs)
  foreach(l IN LISTS G_LIBS)
    if(NOT TARGET ${l})
      message(FATAL_ERROR "${name}: unknown library ${l}")
    endif()
    list(APPEND libs ${l})
  endforeach()
  if(G_GUI_MAIN)
    lumi_add_gtest(${name} GUI_MAIN SOURCES ${srcs} LIBS ${libs})
  elseif(G_QT_MAIN)
    lumi_add_gtest(${name} QT_MAIN SOURCES ${srcs} LIBS ${libs})
  else()
    lumi_add_gtest(${name} SOURCES ${srcs} LIBS ${libs})
  endif()
endfunction()
