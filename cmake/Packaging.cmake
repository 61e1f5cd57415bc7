# What `cmake --install` puts where, and the Debian package that CPack makes from it
# (`./scripts/package`, or `cpack -G DEB` in a build folder).
# The package takes its name and version from project(); nothing here sets a version of its own.
include(GNUInstallDirs)

set(SUBCLOCK_PACKAGE_MAINTAINER "subclock maintainers <maintainers@subclock.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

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

    # The headless program as a service, for a user or for a user of its own; neither is
    # enabled on installation (README: "Starting with the machine").
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/subclock.service
            DESTINATION lib/systemd/user)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/subclock@.service
            DESTINATION lib/systemd/system)
    # The window at login, for the operator to switch on by copying it to ~/.config/autostart.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/autostart/subclock.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/subclock/autostart)

    # The Debian documents: the machine-readable copyright, the changelog made from
    # CHANGELOG.md and the manual pages, compressed as Debian wants them (gzip -9n: no name,
    # no time stamp, so the same sources give the same package).
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_SOURCE_DIR}/THIRD_PARTY.md
            DESTINATION ${doc_dir})
    set(debian_dir ${PROJECT_BINARY_DIR}/debian)
    add_custom_command(
        OUTPUT ${debian_dir}/changelog.gz
        COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${debian_dir}/changelog
                -DPACKAGE=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION}
                "-DMAINTAINER=${SUBCLOCK_PACKAGE_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
        COMMAND gzip -9nf ${debian_dir}/changelog
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
        COMMENT "Debian changelog from CHANGELOG.md"
        VERBATIM)
    set(debian_files ${debian_dir}/changelog.gz)
    foreach(page subclock subclock-wallclock subclock-module-sim)
        add_custom_command(
            OUTPUT ${debian_dir}/${page}.1.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_dir}
            COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1
                    ${debian_dir}/${page}.1.gz
            DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1
            VERBATIM)
        list(APPEND debian_files ${debian_dir}/${page}.1.gz)
        install(FILES ${debian_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    add_custom_target(subclock_debian_docs ALL DEPENDS ${debian_files})
    install(FILES ${debian_dir}/changelog.gz DESTINATION ${doc_dir})
endif()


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
# The synopsis is the summary above; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keeps a schedule of broadcast slots and sends the wall clocks a time frame
with the start of the next slot and the countdown to it, once a second, by
UDP or TCP over the LAN or over an RS485 serial line. A second window finds
the Ethernet modules inside the clocks and sets their network parameters,
and the PC's clock can be set from an SNTP server.
.
Also installs subclock-wallclock, a virtual wall clock, and
subclock-module-sim, a simulated clock module, to try a set-up without
hardware.")

# The window texts are Chinese: without a CJK font they show as boxes; the faces that stand in
# for the Windows ones with their widths come from fonts-wine (Tahoma for MS Sans Serif),
# fonts-arphic-uming (宋体) and fonts-arphic-ukai (楷体).
# The Qt libraries: where dpkg-shlibdeps is there (every Debian build machine), it names them
# from what the programs load, with the minimum versions of the build, and the C and C++
# run-time libraries; naming them here as well would list each twice (test_package checks that
# all five are named, once). Elsewhere they are named outright, by their Debian 12 names.
set(SUBCLOCK_FONT_DEPENDS "fonts-noto-cjk, fonts-wine, fonts-arphic-uming, fonts-arphic-ukai")
find_program(SUBCLOCK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SUBCLOCK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SUBCLOCK_FONT_DEPENDS}")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), libqt6network6 (>= 6.2), libqt6serialport6 (>= 6.2), ${SUBCLOCK_FONT_DEPENDS}")
endif()
# Qt's own texts (box buttons, the file dialog) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
