# Installs the build into a fresh prefix that is not the configured one (its path holds a space)
# and renders a factory look with the installed program in a clean environment: no
# LUMIVANE_APPDATA, no display, a private home. The installed program must find the factory
# data installed beside it.
# Outside the build tree, where a program would take the repository's data instead.
string(RANDOM LENGTH 8 run)
set(temp "$ENV{TMPDIR}")
if(NOT temp)
  set(temp /tmp)
endif()
set(work "${temp}/lumivane install ${run}")
set(prefix "${work}/prefix")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/home")
set(failure "")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}" RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE installErrors)
if(NOT rc EQUAL 0)
  set(failure "install into ${prefix} failed: ${installErrors}")
elseif(NOT EXISTS "${prefix}/share/Tesselwick/Lumivane 5/Lumivane")
  set(failure "the factory presets were not installed into the prefix")
else()
  file(COPY_FILE "${SAMPLE}" "${work}/a.jpg")
  execute_process(COMMAND env -i "HOME=${work}/home" PATH=/usr/bin:/bin "${prefix}/bin/lumivane5" -no-ui
                          "-s:factory|Black and White|Classic Grain" "${work}/a.jpg"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT ${LIMIT})
  string(FIND "${out}" "Saved '${work}/a.jpg'." saved)
  if(NOT rc EQUAL 0 OR saved EQUAL -1)
    set(failure "the installed program did not render (status ${rc}):\n${out}")
  endif()
endif()
file(REMOVE_RECURSE "${work}")
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
message(STATUS "installed into another prefix and rendered a factory look")
