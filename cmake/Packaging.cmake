# What `cmake --install` puts where: the one list of installed files. The Debian packages are
# made from it by debhelper (debian/, `./scripts/package`), which splits it into subclock and
# subclock-tools (debian/*.install) and compresses, strips and documents in Debian's way.
include(GNUInstallDirs)

# Debian 12's systemd and debhelper look for system units in /lib (debian/rules names it);
# elsewhere they sit below the prefix.
set(SUBCLOCK_SYSTEMD_SYSTEM_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system
    CACHE PATH "Where the system unit is installed")
set(SUBCLOCK_SYSTEMD_USER_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/user
    CACHE PATH "Where the user unit is installed")

# The program and its two stand-ins for the hardware (the installed files are named by their
# OUTPUT_NAME, subclock-wallclock and subclock-module-sim).
install(TARGETS ${SUBCLOCK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(SUBCLOCK_ICON_SIZES 16 32 48 64 128 256)

if(UNIX AND NOT APPLE)
    # The menu entry, its icon and the AppStream description, under the program's id.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${SUBCLOCK_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${SUBCLOCK_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/subclock.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${SUBCLOCK_APP_ID}.svg)
    foreach(size ${SUBCLOCK_ICON_SIZES})
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/${size}/subclock.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ${SUBCLOCK_APP_ID}.png)
    endforeach()

    # The headless program as a service, for a user or as a system user of its own; neither is
    # enabled on installation (README: "Starting with the machine").
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/user/subclock.service
            DESTINATION ${SUBCLOCK_SYSTEMD_USER_UNIT_DIR})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/system/subclock.service
            DESTINATION ${SUBCLOCK_SYSTEMD_SYSTEM_UNIT_DIR})
    # The system user of that service, made by systemd-sysusers.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/subclock.sysusers
            DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d RENAME subclock.conf)
    # The window at login, for the operator to switch on by copying it to ~/.config/autostart.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/autostart/subclock.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/subclock/autostart)

    # The manual pages, one per program, made by help2man from the program's own --help and
    # --version, with the sections --help has no room for from packaging/man/PROGRAM.h2m: the
    # pages cannot differ from the programs (test_usage reads both).
    find_program(SUBCLOCK_HELP2MAN help2man)
    if(SUBCLOCK_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
        set(man_dir ${PROJECT_BINARY_DIR}/man)
        set(man_pages)
        foreach(program page IN ZIP_LISTS SUBCLOCK_PROGRAMS SUBCLOCK_PROGRAM_FILES)
            get_target_property(summary ${program} SUBCLOCK_SUMMARY)
            add_custom_command(
                OUTPUT ${man_dir}/${page}.1
                COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
                COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen
                        ${SUBCLOCK_HELP2MAN} --no-info --section=1 "--name=${summary}"
                        --include=${PROJECT_SOURCE_DIR}/packaging/man/${page}.h2m --output=${man_dir}/${page}.1
                        $<TARGET_FILE:${program}>
                DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/man/${page}.h2m
                COMMENT "Manual page ${page}.1 from ${page} --help"
                VERBATIM)
            list(APPEND man_pages ${man_dir}/${page}.1)
        endforeach()
        add_custom_target(subclock_man_pages ALL DEPENDS ${man_pages})
        install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        message(STATUS "help2man not found: the manual pages are not made (scripts/setup package installs it)")
    endif()
endif()
