# What `cmake --install` puts where, and the Debian package that CPack makes from it
# (`./scripts/package`, or `cpack -G DEB` in a build folder).
# The package takes its name and version from project(); nothing here sets a version of its own.
include(GNUInstallDirs)

# The program and its two stand-ins for the hardware (the installed files are named by their
# OUTPUT_NAME, subclock-wallclock and subclock-module-sim).
install(TARGETS subclock subclock_wallclock subclock_module_sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(SUBCLOCK_ICON_SIZES 16 32 48 64 128 256)

if(UNIX AND NOT APPLE)
    # The menu entry and its icon, in the places the desktop looks for them.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/subclock.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/subclock.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size ${SUBCLOCK_ICON_SIZES})
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/${size}/subclock.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
endif()

set(SUBCLOCK_PACKAGE_MAINTAINER "subclock maintainers <maintainers@subclock.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME subclock)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "subclock")
set(CPACK_PACKAGE_CONTACT "${SUBCLOCK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Controller for broadcast countdown wall clocks (子钟倒计时控制器)")
set(CPACK_PACKAGE_INSTALL_DIRECTORY subclock)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    # A folder to hand on; Qt's own libraries are added to it with windeployqt (see README).
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SUBCLOCK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Controller for broadcast countdown wall clocks (子钟倒计时控制器)
Keeps a schedule of broadcast slots and sends the wall clocks a time frame
with the start of the next slot and the countdown to it, once a second, by
UDP or TCP over the LAN or over an RS485 serial line. A second window finds
the Ethernet modules inside the clocks and sets their network parameters,
and the PC's clock can be set from an SNTP server.
.
Also installs subclock-wallclock, a virtual wall clock, and
subclock-module-sim, a simulated clock module, to try a set-up without
hardware.")

# The Qt libraries are named outright (the names of Debian 12, the platform the package is made
# for): the linker drops a library the program does not call yet, and the package must still pull
# in every Qt module the program is built with. The window texts are Chinese: without a CJK font
# they show as boxes; the faces that stand in for the Windows ones with their widths come from
# fonts-wine (Tahoma for MS Sans Serif), fonts-arphic-uming (宋体) and fonts-arphic-ukai (楷体).
# dpkg-shlibdeps, when present, adds the minimum versions and the C and C++ run-time libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), libqt6network6 (>= 6.2), libqt6serialport6 (>= 6.2), fonts-noto-cjk, fonts-wine, fonts-arphic-uming, fonts-arphic-ukai")
# Qt's own texts (box buttons, the file dialog) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
find_program(SUBCLOCK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SUBCLOCK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
