# Configures small projects built with cmake/Lumi.cmake, each a case of the library boundary
# check, and holds the outcome against the case: configure passes, or fails naming the fault.
#   cmake -DLUMI_CMAKE_DIR=… -DWORK=… -DGENERATOR=… -P LibraryBoundaries.cmake
#
# Every case has the layers "base", "mid other", "top" (bottom to top). A library is given as
# <folder>:<name>:<links, comma-separated>:<includes, comma-separated>; an include names a header
# "<folder>/<Name>.h" that the folder's library holds. A target outside src/ (a test) is given as
# program:<folder under tests>:<name>:<links>:<includes>:<include folders>, an include folder
# written as SRC (src/ itself) or INCLUDE/<library> (that library's include folder).

cmake_minimum_required(VERSION 3.25)
set(failures)

function(run_case case_name expect_pass expected_text)
  set(libraries ${ARGN})
  set(root ${WORK}/${case_name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/src)
  set(declare "")
  set(declare_programs "")
  set(program_folders)
  foreach(spec IN LISTS libraries)
    string(REPLACE ":" ";" parts "${spec}")
    list(GET parts 0 folder)
    if(folder STREQUAL "program")
      list(GET parts 1 folder)
      list(GET parts 2 name)
      list(GET parts 3 links)
      list(GET parts 4 includes)
      list(GET parts 5 dirs)
      string(REPLACE "," " " links "${links}")
      string(REPLACE "," ";" includes "${includes}")
      string(REPLACE "," " " dirs "${dirs}")
      string(REPLACE "SRC" "\${PROJECT_SOURCE_DIR}/src" dirs "${dirs}")
      string(REPLACE "INCLUDE/" "\${CMAKE_BINARY_DIR}/include/" dirs "${dirs}")
      set(text "")
      foreach(i IN LISTS includes)
        string(APPEND text "#include \"${i}\"\n")
      endforeach()
      file(WRITE ${root}/tests/${folder}/${name}.cpp "${text}int main() { return 0; }\n")
      # Declared in the test's own folder, as the project's tests are.
      if(NOT folder IN_LIST program_folders)
        list(APPEND program_folders ${folder})
        string(APPEND declare_programs "add_subdirectory(tests/${folder})\n")
      endif()
      set(program "add_executable(${name} ${name}.cpp)\ntarget_link_libraries(${name} PRIVATE ${links})\n")
      if(NOT dirs STREQUAL "")
        string(APPEND program "target_include_directories(${name} PRIVATE ${dirs})\n")
      endif()
      file(APPEND ${root}/tests/${folder}/CMakeLists.txt "${program}")
      continue()
    endif()
    list(GET parts 1 name)
    list(GET parts 2 links)
    list(GET parts 3 includes)
    string(REPLACE "," " " links "${links}")
    string(REPLACE "," ";" includes "${includes}")
    string(MAKE_C_IDENTIFIER "${folder}" id)
    set(text "")
    foreach(i IN LISTS includes)
      string(APPEND text "#include \"${i}\"\n")
    endforeach()
    file(WRITE ${root}/src/${folder}/${id}.h "#pragma once\n${text}int ${id}();\n")
    file(WRITE ${root}/src/${folder}/${id}.cpp "#include \"${folder}/${id}.h\"\nint ${id}() { return 0; }\n")
    string(APPEND declare "lumi_glob_library(${name} DIR \${PROJECT_SOURCE_DIR}/src/${folder} LIBS ${links})\n")
  endforeach()
  file(WRITE ${root}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(Boundaries LANGUAGES NONE)
include(${LUMI_CMAKE_DIR}/Lumi.cmake)
set(LUMI_LAYERS \"base\" \"mid other\" \"top\")
set(LUMI_LAYER_EXCEPTIONS ${LUMI_TEST_EXCEPTIONS})
${declare}lumi_resolve_links()
${declare_programs}lumi_check_programs()
message(STATUS \"boundaries held\")
")
  # No language is enabled: the check is over once the marker is printed, and generating (which
  # would want a compiler for the libraries) is not what is tested.
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${root} -B ${root}/build -G ${GENERATOR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out} ${err}")
  if(all MATCHES "boundaries held")
    set(held TRUE)
  else()
    set(held FALSE)
  endif()
  if(expect_pass AND (NOT held OR all MATCHES "Library boundaries broken"))
    set(problem "check failed: ${all}")
  elseif(NOT expect_pass AND (held OR status EQUAL 0))
    set(problem "check passed")
  elseif(NOT expected_text STREQUAL "" AND NOT all MATCHES "${expected_text}")
    set(problem "output lacks \"${expected_text}\": ${all}")
  else()
    set(problem "")
  endif()
  if(NOT problem STREQUAL "")
    set(failures "${failures}\n${case_name}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

# What each library links it includes, downward, within a layer entry, and in a sub-folder that
# has no entry of its own (it takes its parent's layer).
run_case(downward_and_within_an_entry TRUE ""
  "base:l_base::" "base/sub:l_base_sub:l_base:base/base.h" "mid:l_mid:l_base,l_base_sub:base/base.h,base/sub/base_sub.h"
  "top/new:l_top_new:l_mid:mid/mid.h")
run_case(include_without_link FALSE "l_mid includes headers of l_base but does not link it"
  "base:l_base::" "mid:l_mid::base/base.h")
run_case(link_without_include FALSE "l_mid \\(src/mid\\) links l_base but includes none of its headers"
  "base:l_base::" "mid:l_mid:l_base:")
run_case(upward_include FALSE "l_base \\(src/base\\) includes l_mid \\(src/mid\\), which is not on a layer below it"
  "base:l_base:l_mid:mid/mid.h" "mid:l_mid::")
run_case(sideways_include FALSE "l_mid \\(src/mid\\) includes l_other \\(src/other\\), which is not on a layer below it"
  "mid:l_mid:l_other:other/other.h" "other:l_other::")
run_case(link_to_no_target FALSE "l_mid \\(src/mid\\) links l_gone, which is no target"
  "mid:l_mid:l_gone:")
run_case(folder_without_layer FALSE "src/elsewhere holds a library but neither it nor a parent folder is in LUMI_LAYERS"
  "elsewhere:l_elsewhere::")
run_case(link_cycle FALSE "l_base reaches itself through the libraries it links"
  "base:l_base:l_base_sub:base/sub/base_sub.h" "base/sub:l_base_sub:l_base:base/base.h")
set(LUMI_TEST_EXCEPTIONS "l_base>l_mid")
run_case(listed_exception TRUE "Layer exception \\(cmake/Layers.cmake\\): l_base includes l_mid"
  "base:l_base:l_mid:mid/mid.h" "mid:l_mid::")
run_case(exception_no_longer_needed TRUE "Layer exception no longer needed, remove it from cmake/Layers.cmake: l_base includes l_mid"
  "base:l_base::" "mid:l_mid::")

# A test reaches what it links, also through a library it links, or a library's include folder
# it names; not a library it does not link, and not src/ as a whole.
run_case(program_includes_what_it_links TRUE ""
  "base:l_base::" "mid:l_mid:l_base:base/base.h" "other:l_other::"
  "program:t:t_links:l_mid:base/base.h,mid/mid.h:" "program:t:t_folder::other/other.h:INCLUDE/l_other")
run_case(program_include_without_link FALSE "t_unlinked \\(tests/t\\) includes headers of l_mid but does not link it \\(tests/t/t_unlinked.cpp: \"mid/mid.h\"\\)"
  "base:l_base::" "mid:l_mid:l_base:base/base.h" "program:t:t_unlinked:l_base:base/base.h,mid/mid.h:")
run_case(program_adds_src FALSE "t_src \\(tests/t\\) adds src to its include folders"
  "base:l_base::" "program:t:t_src:l_base:base/base.h:SRC")

if(failures)
  message(FATAL_ERROR "Library boundary cases failed:${failures}")
endif()
