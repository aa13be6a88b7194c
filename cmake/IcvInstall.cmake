# Install rules that replace files by rename, never in place.
#
# CMake's own install(TARGETS) rewrites an existing file in place (same
# inode). A running program that has the old library, module or tool mapped
# then sees its code change under it and crashes (SIGBUS once the file is
# truncated). These rules write each file under a temporary name in its
# destination folder and rename(2) it over the old one, as dpkg does: a
# process keeps the old inode it has mapped, the next one to open the name
# gets the new file, and no one ever sees a half-written file.

set(ICV_INSTALL_STEP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/icv_install_step.cmake)

# icv_install_renamed(<target> DESTINATION <dir relative to the prefix>)
# Shared libraries get their soname link and their development link (both
# replaced by rename too); executables mode 0755, libraries and modules 0644
# (nothing executes them directly). Executables get their INSTALL_RPATH (or
# none) in place of the build tree's before the rename.
function(icv_install_renamed target)
  cmake_parse_arguments(arg "" "DESTINATION" "" ${ARGN})
  if(NOT arg_DESTINATION OR IS_ABSOLUTE "${arg_DESTINATION}")
    message(FATAL_ERROR "icv_install_renamed(${target}): DESTINATION relative to the prefix is required")
  endif()
  get_target_property(type ${target} TYPE)
  set(dir "\${CMAKE_INSTALL_PREFIX}/${arg_DESTINATION}")
  set(code "include(\"${ICV_INSTALL_STEP_SCRIPT}\")\n")
  if(type STREQUAL "EXECUTABLE")
    get_target_property(rpath ${target} INSTALL_RPATH)
    if(rpath)
      set(rpath_arg "RPATH \"${rpath}\"")
    else()
      set(rpath_arg NO_RPATH)
    endif()
    string(APPEND code "icv_put_file(\"$<TARGET_FILE:${target}>\" \"${dir}\" \"$<TARGET_FILE_NAME:${target}>\" 755 ${rpath_arg})\n")
  elseif(type STREQUAL "MODULE_LIBRARY")
    string(APPEND code "icv_put_file(\"$<TARGET_FILE:${target}>\" \"${dir}\" \"$<TARGET_FILE_NAME:${target}>\" 644)\n")
  elseif(type STREQUAL "SHARED_LIBRARY")
    string(APPEND code "icv_put_file(\"$<TARGET_FILE:${target}>\" \"${dir}\" \"$<TARGET_FILE_NAME:${target}>\" 644)\n")
    get_target_property(soversion ${target} SOVERSION)
    if(soversion)
      string(APPEND code
        "icv_put_link(\"$<TARGET_FILE_NAME:${target}>\" \"${dir}\" \"$<TARGET_SONAME_FILE_NAME:${target}>\")\n"
        "icv_put_link(\"$<TARGET_SONAME_FILE_NAME:${target}>\" \"${dir}\" \"$<TARGET_LINKER_FILE_NAME:${target}>\")\n")
    endif()
  else()
    message(FATAL_ERROR "icv_install_renamed(${target}): cannot install a ${type}")
  endif()
  install(CODE "${code}")
  set_property(GLOBAL APPEND PROPERTY ICV_INSTALLED_TARGETS ${target})
endfunction()

# Every target defined in DIR and below.
function(_icv_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _icv_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Installs every module the build makes: each MODULE library whose output
# folder is the build tree's module folder (the folder libicv, the bridge and
# the tests load them from) goes to ICV_INSTALL_MODULEDIR. A module therefore
# needs no install rule of its own. A target with the property
# ICV_SKIP_INSTALL set is left out. Call once, after every add_subdirectory.
function(icv_install_module_folder)
  _icv_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(installed "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "MODULE_LIBRARY")
      continue()
    endif()
    get_target_property(outdir ${t} LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(skip ${t} ICV_SKIP_INSTALL)
    if(outdir STREQUAL ICV_BUILD_MODULEDIR AND NOT skip)
      icv_install_renamed(${t} DESTINATION ${ICV_INSTALL_MODULEDIR})
      list(APPEND installed ${t})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ICV_INSTALLED_MODULE_TARGETS ${installed})
endfunction()
