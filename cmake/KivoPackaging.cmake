# Installation layout and the Debian package (cpack -G DEB) and source tarball (cpack --config
# CPackSourceConfig.cmake). scripts/package builds both and checks them with lintian.
include(GNUInstallDirs)

set(KIVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KIVO_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(KIVO_MAINTAINER "Kivo developers <maintainers@kivo.invalid>" CACHE STRING "Maintainer of the package")
set(KIVO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kivo)
# The release date: today, or SOURCE_DATE_EPOCH when set (reproducible builds).
string(TIMESTAMP KIVO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KIVO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# ---- programs and shipped defaults ----------------------------------------------------------
set(kivo_programs kivo-cli kivo-labd)
if(TARGET kivo)
    list(PREPEND kivo_programs kivo)
endif()
install(TARGETS ${kivo_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/install/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kivo)

# ---- kivo-labd as a service: system and user units, a sample configuration, the demo dealer ----
install(FILES ${KIVO_PACKAGING_DIR}/systemd/kivo-labd.service DESTINATION lib/systemd/system)
install(FILES ${KIVO_PACKAGING_DIR}/systemd/kivo-labd.user.service DESTINATION lib/systemd/user
        RENAME kivo-labd.service)
install(FILES ${KIVO_PACKAGING_DIR}/systemd/kivo-labd.conf DESTINATION ${KIVO_DOC_DIR}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kivo-labd/demo-dealer
        PATTERN photos EXCLUDE)

# ---- desktop entry, AppStream data, icons ---------------------------------------------------
configure_file(${KIVO_PACKAGING_DIR}/org.kivo.Kivo.metainfo.xml.in ${KIVO_PACKAGING_OUT}/org.kivo.Kivo.metainfo.xml @ONLY)
install(FILES ${KIVO_PACKAGING_DIR}/org.kivo.Kivo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KIVO_PACKAGING_OUT}/org.kivo.Kivo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KIVO_PACKAGING_DIR}/icons/kivo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(KIVO_RSVG_CONVERT rsvg-convert)
if(KIVO_RSVG_CONVERT)
    set(icon_files)
    foreach(size 16 22 24 32 48 64 128 256)
        set(png ${KIVO_PACKAGING_OUT}/icons/${size}x${size}/kivo.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${KIVO_PACKAGING_OUT}/icons/${size}x${size}
            COMMAND ${KIVO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KIVO_PACKAGING_DIR}/icons/kivo.svg
            DEPENDS ${KIVO_PACKAGING_DIR}/icons/kivo.svg VERBATIM)
        list(APPEND icon_files ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(kivo_icons ALL DEPENDS ${icon_files})
else()
    message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# ---- manual pages, shell completion, package documents --------------------------------------
find_program(KIVO_SCDOC scdoc)
find_program(KIVO_GZIP gzip)
if(KIVO_SCDOC AND KIVO_GZIP)
    set(man_files)
    foreach(program kivo kivo-cli kivo-labd)
        set(page ${KIVO_PACKAGING_OUT}/man/${program}.1)
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${KIVO_PACKAGING_OUT}/man
            COMMAND sh -c "'${KIVO_SCDOC}' < '${KIVO_PACKAGING_DIR}/man/${program}.1.scd' > '${page}'"
            COMMAND ${KIVO_GZIP} -9nf ${page}
            DEPENDS ${KIVO_PACKAGING_DIR}/man/${program}.1.scd VERBATIM)
        list(APPEND man_files ${page}.gz)
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    add_custom_target(kivo_man ALL DEPENDS ${man_files})
else()
    message(STATUS "scdoc not found: the manual pages are not built")
endif()

install(FILES ${KIVO_PACKAGING_DIR}/completion/kivo-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${KIVO_PACKAGING_DIR}/copyright DESTINATION ${KIVO_DOC_DIR})
if(KIVO_GZIP)
    configure_file(${KIVO_PACKAGING_DIR}/changelog.in ${KIVO_PACKAGING_OUT}/changelog @ONLY)
    add_custom_command(OUTPUT ${KIVO_PACKAGING_OUT}/changelog.gz
        COMMAND ${KIVO_GZIP} -9nc ${KIVO_PACKAGING_OUT}/changelog > ${KIVO_PACKAGING_OUT}/changelog.gz
        DEPENDS ${KIVO_PACKAGING_OUT}/changelog VERBATIM)
    add_custom_target(kivo_changelog ALL DEPENDS ${KIVO_PACKAGING_OUT}/changelog.gz)
    install(FILES ${KIVO_PACKAGING_OUT}/changelog.gz DESTINATION ${KIVO_DOC_DIR})
endif()

# ---- CPack ----------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "The Kivo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "order prints and photo products from your pictures")
set(CPACK_PACKAGE_CONTACT "${KIVO_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KIVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: the window needs Qt's platform plugins (X11), which Qt loads at
# run time and which are only recommended by Qt's own packages, and Qt's translations, without which
# Qt's own buttons and the file dialog stay English in a German window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# The synopsis line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kivo is an order client for a photo-finishing service: load pictures, choose
print formats and photo products, crop and edit them, see the dealer's prices
and send the order to the lab over the internet or onto a CD.
.
The package also holds kivo-cli, which checks a dealer's catalogue, prices and
order service without a window, and kivo-labd, an order service for trying
Kivo out.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME kivo-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/data/demo-run/" "/\\\\.cache/")
include(CPack)
