# How the system is installed. The programs, the shared libraries they load and the manual
# share one program folder, as in the build's bin/ (a program finds the others and its
# libraries in the folder of /proc/self/exe); bin/ holds links to the programs a user starts,
# share/ what the desktop reads. Components: programs (everything but the two below), udev
# (the printers' rules) and autostart (the link server at log-on).
set(QV_INSTALL_PROGRAM_DIR lib/qv900 CACHE STRING "The program folder, below the installation prefix")
set(QV_INSTALL_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the printers' udev rules are installed, below the prefix unless absolute")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

# A program into the program folder and, unless HIDDEN, a link to it in bin/.
function(qv_install_program target)
  cmake_parse_arguments(A "HIDDEN" "" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${QV_INSTALL_PROGRAM_DIR})
  if(A_HIDDEN)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  # Relative, so that the link holds wherever the installed tree is unpacked.
  file(RELATIVE_PATH linkTarget /prefix/bin /prefix/${QV_INSTALL_PROGRAM_DIR}/${name})
  install(CODE "
    set(qvLink \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${name}\")
    message(STATUS \"Installing: \${qvLink}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK \"${linkTarget}\" \"\${qvLink}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/bin/${name}\")")
endfunction()

# A shared library that a program loads from the program folder.
function(qv_install_library target)
  install(TARGETS ${target} LIBRARY DESTINATION ${QV_INSTALL_PROGRAM_DIR})
endfunction()

# A file of /etc (SUBFOLDER below it) in the component: /etc itself for the prefix /usr, else
# the prefix's etc/, as GNUInstallDirs places the configuration folder. Decided when
# installing, since cpack installs into /usr whatever prefix the build was configured with.
function(qv_install_system_config file subfolder component)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(qvFolder \"/etc/${subfolder}\")
    else()
      set(qvFolder \"\${CMAKE_INSTALL_PREFIX}/etc/${subfolder}\")
    endif()
    file(INSTALL DESTINATION \"\${qvFolder}\" TYPE FILE FILES \"${file}\")"
    COMPONENT ${component})
endfunction()
