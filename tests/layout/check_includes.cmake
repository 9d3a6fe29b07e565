# Fails when a folder includes headers it must not depend on.
#   cmake -DSRC=<tree root> -DQT_WIDGETS_DIR=<Qt's QtWidgets include folder> -P check_includes.cmake
#
# 1. The client's areas, layered as their libraries link (client/*/CMakeLists.txt):
#      mainwnd                                 the main window, at the top
#      playback admin node
#      record alarm tvwall emap
#      devtree
#      login lansearch live ptz
#      ui cloud
#      app
#    Each area may include the areas it builds on (below, as listed in
#    _below) and no other: never one above it, nor one beside it that it does
#    not link.
# 2. components/ and platform/ never include a client header.
# 3. A component's core (its folder less widgets/) includes no QtWidgets
#    header: its widgets live in components/<name>/widgets, a library of
#    their own.
set(_areas app ui cloud login lansearch live ptz devtree record alarm tvwall emap playback admin node mainwnd)
set(_below_app "")
set(_below_ui app)
set(_below_cloud app)
set(_below_login app ui cloud)
set(_below_lansearch app ui cloud)
set(_below_live app ui)
set(_below_ptz app ui)
set(_below_devtree app ui cloud live)
set(_below_record app ui cloud live devtree)
set(_below_alarm app ui cloud live devtree)
set(_below_tvwall app ui cloud live devtree)
set(_below_emap app ui cloud live devtree)
set(_below_playback app ui cloud live devtree record)
set(_below_admin app ui cloud live devtree record lansearch)
set(_below_node app ui cloud live ptz devtree record playback)
set(_below_mainwnd ${_areas})

set(_bad "")

# Appends to _bad the quoted includes of the files under folder that start
# with one of the prefixes.
function(_forbid folder prefixes)
  file(GLOB_RECURSE _files "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(_f IN LISTS _files)
    file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_l IN LISTS _lines)
      foreach(_p IN LISTS prefixes)
        if(_l MATCHES "#[ \t]*include[ \t]*\"${_p}")
          file(RELATIVE_PATH _rel "${SRC}" "${_f}")
          string(APPEND _bad "  ${_rel}: ${_l}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(_bad "${_bad}" PARENT_SCOPE)
endfunction()

# 1. The areas.
file(GLOB _folders LIST_DIRECTORIES true RELATIVE "${SRC}/client" "${SRC}/client/*")
foreach(_folder IN LISTS _folders)
  if(IS_DIRECTORY "${SRC}/client/${_folder}" AND NOT _folder STREQUAL "res")
    list(FIND _areas "${_folder}" _known)
    if(_known LESS 0)
      string(APPEND _bad "  client/${_folder}: an area with no place in the layers (add it to check_includes.cmake)\n")
    endif()
  endif()
endforeach()
foreach(_area IN LISTS _areas)
  set(_prefixes "")
  foreach(_other IN LISTS _areas)
    list(FIND _below_${_area} "${_other}" _allowed)
    if(_allowed LESS 0 AND NOT _other STREQUAL _area)
      list(APPEND _prefixes "${_other}/")
    endif()
  endforeach()
  _forbid("client/${_area}" "${_prefixes}")
endforeach()

# 2. Components and the platform layer.
set(_client_prefixes "")
foreach(_area IN LISTS _areas)
  list(APPEND _client_prefixes "${_area}/")
endforeach()
_forbid(components "${_client_prefixes}")
_forbid(platform "${_client_prefixes}")

# 3. The components' cores.
if(NOT QT_WIDGETS_DIR OR NOT IS_DIRECTORY "${QT_WIDGETS_DIR}")
  message(FATAL_ERROR "QT_WIDGETS_DIR (Qt's QtWidgets include folder) is not set or not found: '${QT_WIDGETS_DIR}'")
endif()
file(GLOB _widget_headers RELATIVE "${QT_WIDGETS_DIR}" "${QT_WIDGETS_DIR}/*")
file(GLOB_RECURSE _core_files "${SRC}/components/*.h" "${SRC}/components/*.cpp")
list(FILTER _core_files EXCLUDE REGEX "^${SRC}/components/[^/]+/widgets/")
foreach(_f IN LISTS _core_files)
  file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(_l IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" _h "${_l}")
    set(_widget FALSE)
    if(_h MATCHES "^QtWidgets(/|$)")
      set(_widget TRUE)
    else()
      list(FIND _widget_headers "${_h}" _found)
      if(_found GREATER_EQUAL 0)
        set(_widget TRUE)
      endif()
    endif()
    if(_widget)
      file(RELATIVE_PATH _rel "${SRC}" "${_f}")
      string(APPEND _bad "  ${_rel}: ${_l} (a widget in a component's core: move it to widgets/)\n")
    endif()
  endforeach()
endforeach()

if(_bad)
  message(FATAL_ERROR "headers included against the layout's dependency rules:\n${_bad}")
endif()
message(STATUS "include rules kept")
