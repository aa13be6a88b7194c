# Install-time half of IcvInstall.cmake (runs inside cmake_install.cmake):
# puts one file or symbolic link in place under a temporary name in the
# same folder, then renames it over the old one. Honours DESTDIR and the
# prefix given to cmake --install, and records the final names in
# install_manifest.txt.
include_guard(GLOBAL)

# icv_put_file(<built file> <absolute folder> <name> <644|755> [RPATH <rpath> | NO_RPATH])
# The copy's build-tree RPATH is replaced by <rpath>, or removed (NO_RPATH).
function(icv_put_file src dir name mode)
  cmake_parse_arguments(arg "NO_RPATH" "RPATH" "" ${ARGN})
  if(mode STREQUAL "755")
    set(perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  set(real "$ENV{DESTDIR}${dir}")
  set(tmp ".${name}.icv-new")
  # Left over from an interrupted install: start afresh.
  file(REMOVE "${real}/${tmp}")
  # file(INSTALL) adds DESTDIR to the folder itself.
  file(INSTALL "${src}" DESTINATION "${dir}" RENAME "${tmp}" PERMISSIONS ${perms} MESSAGE_NEVER)
  if(arg_NO_RPATH)
    file(RPATH_REMOVE FILE "${real}/${tmp}")
  elseif(DEFINED arg_RPATH)
    file(RPATH_SET FILE "${real}/${tmp}" NEW_RPATH "${arg_RPATH}")
  endif()
  file(RENAME "${real}/${tmp}" "${real}/${name}")
  message(STATUS "Installing: ${real}/${name}")
  # The manifest lists installed paths without DESTDIR, as file(INSTALL) does.
  set(manifest ${CMAKE_INSTALL_MANIFEST_FILES})
  list(REMOVE_ITEM manifest "${dir}/${tmp}")
  list(APPEND manifest "${dir}/${name}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${manifest} PARENT_SCOPE)
endfunction()

# icv_put_link(<link target> <absolute folder> <name>)
function(icv_put_link target dir name)
  set(real "$ENV{DESTDIR}${dir}")
  set(tmp "${real}/.${name}.icv-new")
  file(MAKE_DIRECTORY "${real}")
  file(REMOVE "${tmp}")
  file(CREATE_LINK "${target}" "${tmp}" SYMBOLIC)
  file(RENAME "${tmp}" "${real}/${name}")
  message(STATUS "Installing: ${real}/${name} -> ${target}")
  set(manifest ${CMAKE_INSTALL_MANIFEST_FILES})
  list(APPEND manifest "${dir}/${name}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${manifest} PARENT_SCOPE)
endfunction()
