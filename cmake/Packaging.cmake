# The installed tree and the Debian package.
#
#   <prefix>/bin/lan-trevisk, <prefix>/bin/lan-trevisk-cli
#   <prefix>/share/lan-trevisk/skin/skin.zip
#   <prefix>/share/applications/lan-trevisk.desktop
#   <prefix>/share/icons/hicolor/256x256/apps/lan-trevisk.png
#   <prefix>/lib/sysctl.d/60-lan-trevisk.conf
#
# `cmake --install build --prefix DIR` lays it out; `cpack` in the build folder
# (or scripts/package) makes the .deb from the binaries already built.
set(LT_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/package)

install(TARGETS lan-trevisk lan-trevisk-cli RUNTIME DESTINATION bin)
install(FILES ${LT_SKIN_ZIP} DESTINATION share/lan-trevisk/skin)
install(FILES ${LT_PACKAGE_DIR}/lan-trevisk.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/skin/images/app_icon.png
        DESTINATION share/icons/hicolor/256x256/apps RENAME lan-trevisk.png)
install(FILES ${LT_PACKAGE_DIR}/60-lan-trevisk.conf DESTINATION lib/sysctl.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lan-trevisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "LAN Trevisk developers <lan-trevisk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find, upgrade and configure DVRs, NVRs and IP cameras on a LAN")
# Follows the summary line in the package's description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "LAN Trevisk finds DVRs, NVRs and IP cameras on the local network by UDP
broadcast, keeps them logged in, upgrades their firmware in batches, changes
their network settings and restores or restarts them. lan-trevisk-cli does
the same from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see it: the display plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${LT_PACKAGE_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
