# The Debian package of the Linux host: the program, the service unit, the control panel's menu
# entry, the display's udev rule, the settings folder and the read-me. Built by
# scripts/dist-linux.sh with CPack; every file belongs to root and only root may write it.
set(ZH_LINUX_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/linux)

install(TARGETS ZentrovaHelmsdeck RUNTIME DESTINATION bin
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${ZH_LINUX_PACKAGING}/zentrova-helmsdeck.service DESTINATION lib/systemd/system)
install(FILES ${ZH_LINUX_PACKAGING}/60-zentrova-helmsdeck.rules DESTINATION lib/udev/rules.d)
install(FILES ${ZH_LINUX_PACKAGING}/zentrova-helmsdeck.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME zentrova-helmsdeck.conf)
install(FILES ${ZH_LINUX_PACKAGING}/zentrova-helmsdeck.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/zentrova-helmsdeck)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrova-helmsdeck)
set(CPACK_PACKAGE_VENDOR "Zentrova")
set(CPACK_PACKAGE_CONTACT "Zentrova Helmsdeck <helmsdeck@zentrova.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thermavix display companion: PC sensors, fan headers and lighting")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd, udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZH_LINUX_PACKAGING}/postinst ${ZH_LINUX_PACKAGING}/prerm ${ZH_LINUX_PACKAGING}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
