# Installation for Linux desktops.
#
#   <libdir>/quillon/     the window program, its manual and its logo
#   <bindir>/quillon      relative symbolic link to the window program
#   <bindir>/quillon-cli
#   <datadir>/applications/quillon.desktop
#   <datadir>/icons/hicolor/<N>x<N>/apps/quillon.png
#
# The window program looks for its manual beside its own (link-resolved)
# executable and for its logo in the working directory, so both live in one
# folder and the menu entry starts the program there (Path=).
include(GNUInstallDirs)

set(QUILLON_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/quillon)

install(TARGETS quillon RUNTIME DESTINATION ${QUILLON_INSTALL_APPDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/res/UserManual.htm
  ${PROJECT_SOURCE_DIR}/res/Corvane.png
  DESTINATION ${QUILLON_INSTALL_APPDIR})
install(TARGETS quillon-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/quillon-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME quillon.png)
endforeach()

# The link and the menu entry hold absolute or prefix-relative paths, so they
# are made at install time: `cmake --install --prefix` may differ from the
# prefix the build was configured with, and DESTDIR must not leak into them.
# The directories are handed over as bracket arguments so that no character
# in them is taken as CMake syntax.
install(CODE "
  set(_quillon_bindir [==[${CMAKE_INSTALL_BINDIR}]==])
  set(_quillon_appdir [==[${QUILLON_INSTALL_APPDIR}]==])
  set(_quillon_datadir [==[${CMAKE_INSTALL_DATADIR}]==])
  set(_quillon_program [==[$<TARGET_FILE_NAME:quillon>]==])
  set(_quillon_desktop_in [==[${PROJECT_SOURCE_DIR}/res/quillon.desktop.in]==])
")
install(CODE [==[
  foreach(_quillon_dir bindir appdir datadir)
    if(NOT IS_ABSOLUTE "${_quillon_${_quillon_dir}}")
      set(_quillon_${_quillon_dir} "${CMAKE_INSTALL_PREFIX}/${_quillon_${_quillon_dir}}")
    endif()
  endforeach()

  # Relative, so the installed tree can be staged (DESTDIR) or moved.
  file(RELATIVE_PATH _quillon_target "${_quillon_bindir}" "${_quillon_appdir}/${_quillon_program}")
  set(_quillon_link "$ENV{DESTDIR}${_quillon_bindir}/quillon")
  message(STATUS "Installing: ${_quillon_link} -> ${_quillon_target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${_quillon_bindir}")
  file(CREATE_LINK "${_quillon_target}" "${_quillon_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_quillon_link}")

  # Desktop entry values: Exec= is one argument, quoted only if the path
  # needs it, with "%" doubled; then every value gets the string escape for
  # backslashes. Exec= is absolute so the entry works without bin on PATH.
  set(QUILLON_DESKTOP_EXEC "${_quillon_bindir}/quillon")
  if(QUILLON_DESKTOP_EXEC MATCHES "[^-A-Za-z0-9_./+,:@=]")
    string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" QUILLON_DESKTOP_EXEC "${QUILLON_DESKTOP_EXEC}")
    set(QUILLON_DESKTOP_EXEC "\"${QUILLON_DESKTOP_EXEC}\"")
  endif()
  string(REPLACE "%" "%%" QUILLON_DESKTOP_EXEC "${QUILLON_DESKTOP_EXEC}")
  string(REPLACE "\\" "\\\\" QUILLON_DESKTOP_EXEC "${QUILLON_DESKTOP_EXEC}")
  string(REPLACE "\\" "\\\\" QUILLON_DESKTOP_TRYEXEC "${_quillon_bindir}/quillon")
  string(REPLACE "\\" "\\\\" QUILLON_DESKTOP_PATH "${_quillon_appdir}")

  set(_quillon_desktop "$ENV{DESTDIR}${_quillon_datadir}/applications/quillon.desktop")
  message(STATUS "Installing: ${_quillon_desktop}")
  configure_file("${_quillon_desktop_in}" "${_quillon_desktop}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_quillon_desktop}")
]==])
