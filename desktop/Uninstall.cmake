# Removes what `cmake --install` puts under PREFIX (inside $DESTDIR, when set).
# The list comes from a fresh install into a scratch folder, so it is what the
# install rules hold now, whatever an earlier install manifest says.
# cmake -DBUILD_DIR=<build folder> -DPREFIX=<prefix> -P Uninstall.cmake

if(NOT BUILD_DIR OR NOT PREFIX)
  message(FATAL_ERROR "BUILD_DIR and PREFIX are needed")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/Refresh.cmake")

set(root "$ENV{DESTDIR}${PREFIX}")
string(RANDOM LENGTH 8 tag)
set(scratch "${BUILD_DIR}/uninstall-${tag}")
set(manifest "${BUILD_DIR}/install_manifest.txt")
if(EXISTS "${manifest}")
  file(READ "${manifest}" saved_manifest)
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${scratch}"
          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  OUTPUT_QUIET RESULT_VARIABLE result)
# The scratch install must not stand in for the real one's manifest.
if(DEFINED saved_manifest)
  file(WRITE "${manifest}" "${saved_manifest}")
else()
  file(REMOVE "${manifest}")
endif()
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "cannot list the installed files")
endif()

file(GLOB_RECURSE installed RELATIVE "${scratch}${PREFIX}" "${scratch}${PREFIX}/*")
foreach(path IN LISTS installed)
  if(EXISTS "${root}/${path}" OR IS_SYMLINK "${root}/${path}")
    message(STATUS "Removing: ${root}/${path}")
    file(REMOVE "${root}/${path}")
  endif()
endforeach()
file(REMOVE_RECURSE "${scratch}")
# The program's own folders; the shared ones stay.
quillfen_remove_if_empty("${root}/share/doc/quillfen-client")

if("$ENV{DESTDIR}" STREQUAL "")
  quillfen_refresh_desktop_data("${PREFIX}/share")
endif()
