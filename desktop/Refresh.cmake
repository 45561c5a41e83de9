# Brings the MIME database and the desktop-entry cache under a data folder
# ("<prefix>/share") up to date after files came or went. A Debian package
# leaves this to the dpkg triggers of shared-mime-info, desktop-file-utils and
# the icon cache; a plain install has to do it itself. When no package or
# entry is left, the generated caches go as well.

function(quillfen_remove_if_empty folder)
  if(IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endfunction()

function(quillfen_refresh_desktop_data share)
  find_program(update_mime update-mime-database)
  if(update_mime AND IS_DIRECTORY "${share}/mime")
    execute_process(COMMAND "${update_mime}" "${share}/mime" OUTPUT_QUIET ERROR_QUIET)
    file(GLOB packages "${share}/mime/packages/*.xml")
    if(NOT packages)
      foreach(name aliases generic-icons globs globs2 icons magic mime.cache subclasses treemagic
              types version XMLnamespaces)
        file(REMOVE "${share}/mime/${name}")
      endforeach()
      file(GLOB media LIST_DIRECTORIES true "${share}/mime/*")
      foreach(folder IN LISTS media)
        quillfen_remove_if_empty("${folder}")
      endforeach()
      quillfen_remove_if_empty("${share}/mime")
    endif()
  endif()

  find_program(update_desktop update-desktop-database)
  if(update_desktop AND IS_DIRECTORY "${share}/applications")
    execute_process(COMMAND "${update_desktop}" "${share}/applications" OUTPUT_QUIET ERROR_QUIET)
    file(GLOB entries "${share}/applications/*.desktop")
    if(NOT entries)
      file(REMOVE "${share}/applications/mimeinfo.cache")
    endif()
  endif()

  # Only a theme that already has a cache needs it renewed; without one the
  # folders are searched.
  find_program(update_icons gtk-update-icon-cache)
  if(update_icons AND EXISTS "${share}/icons/hicolor/icon-theme.cache")
    execute_process(COMMAND "${update_icons}" -q -t -f "${share}/icons/hicolor" OUTPUT_QUIET
                    ERROR_QUIET)
  endif()
endfunction()
