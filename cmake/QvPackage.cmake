# The Debian package of the installed system: `cpack -G DEB` in the build folder. Its files are
# those of the install (every component) below /usr; its dependencies are the packages of the
# libraries the programs and libraries link (dpkg-shlibdeps), plus what they open by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qv900)
# The version the About box shows (string 57638 of the workbench).
set(CPACK_PACKAGE_VERSION 3.00)
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_CONTACT "Orvanta QV900 host software <qv900@orvanta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host software of the QV900 desktop 3D printer")
set(CPACK_PACKAGE_DESCRIPTION
  "The machine link server qvUSB, the workbench QVView with its manual, the status program QVstatus, the control program QVMove, the network options and the thumbnailer of QVM job files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The 3D view draws its axis letters and digits in DejaVu Sans; Help, View Log and the mailing
# of logs go through xdg-open and xdg-email.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
# The system-wide autostart entry is the administrator's to change: a configuration file.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/conffiles CONTENT "/etc/xdg/autostart/qvUSB.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
include(CPack)
