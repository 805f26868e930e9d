# The Debian package, built by `cpack -G DEB` in the build folder once the installed targets are built
# (scripts/package.sh does both). Included from the top-level CMakeLists.txt after every install rule.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME q8tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Q8 tools developers")
set(CPACK_PACKAGE_CONTACT "Q8 tools developers <q8tools@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "debugger and assembler for Q8 microcontrollers")
# The extended description as dpkg shows it: lines of at most 72 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Development tools for the Q8 family of 8-bit USB microcontrollers:
nimbrel, the windowed debugger that drives the family's in-circuit
emulator board over a serial line, or a board simulated inside the
program (download, run, stop, step, breakpoints, registers, memory, IO
and the listing); marlox, the two-pass assembler whose listing, ROM and
HEX files the debugger loads; and q8board, the simulated board served on
a pseudo-terminal or as an RFC 2217 server.")
# Binaries leave the build with their debugging information; the package carries them stripped.
set(CPACK_STRIP_FILES ON)
# Every folder of the package 0755 whatever the umask of the one who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${Q8_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (Qt 6, the C++ runtime) come from dpkg-shlibdeps; the window
# also needs Qt's platform plugins, which no program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
