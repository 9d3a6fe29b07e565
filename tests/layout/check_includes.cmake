# Fails when a folder includes headers it must not depend on.
#   cmake -DSRC=<tree root> -P check_includes.cmake
# Each rule: "folders|prefixes", both comma-separated: the folders must never
# include a header whose path starts with one of the prefixes.
set(_rules
  "client/login,client/devtree,client/cloud,client/lansearch|mainwnd/"
  "components,platform|app/,ui/,login/,devtree/,cloud/,lansearch/,mainwnd/,live/,ptz/,record/,playback/,alarm/,admin/,tvwall/,emap/,node/"
)
set(_bad "")
foreach(_rule IN LISTS _rules)
  string(FIND "${_rule}" "|" _bar)
  string(SUBSTRING "${_rule}" 0 ${_bar} _folders)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_rule}" ${_from} -1 _prefixes)
  string(REPLACE "," ";" _folders "${_folders}")
  string(REPLACE "," ";" _prefixes "${_prefixes}")
  foreach(_folder IN LISTS _folders)
    file(GLOB_RECURSE _files "${SRC}/${_folder}/*.h" "${SRC}/${_folder}/*.cpp")
    foreach(_f IN LISTS _files)
      file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(_l IN LISTS _lines)
        foreach(_p IN LISTS _prefixes)
          if(_l MATCHES "#[ \t]*include[ \t]*\"${_p}")
            file(RELATIVE_PATH _rel "${SRC}" "${_f}")
            string(APPEND _bad "  ${_rel}: ${_l}\n")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(_bad)
  message(FATAL_ERROR "headers included against the layout's dependency rules:\n${_bad}")
endif()
message(STATUS "include rules kept")
