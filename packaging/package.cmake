# The Debian package: `make package` runs cpack in the build folder.
#
# It holds what `cmake --install` installs: the program (shell/CMakeLists.txt installs it with
# its desktop entry and hicolor icons) and, from here, the AppStream metainfo, the manual page
# and Debian's copyright and changelog. Nothing else in the build has install rules, so the
# instrumented program, the content server and the test and benchmark tools stay out;
# scripts/test-package checks the package's file list against that.
include(GNUInstallDirs)

set(SELMORA_WEBSITE "https://selmora.example" CACHE STRING
    "The product's web site: the package's homepage and the AppStream screenshots under /screenshots")
set(SELMORA_PACKAGE_MAINTAINER "Selmora <packages@selmora.example>" CACHE STRING
    "Name <address> of whoever answers for the package")

set(app_id com.selmora.tradingbot)
set(package_name selmora)
# The date of this version's release, for the metainfo, the manual page and the changelog.
set(release_date 2026-12-14)
set(release_date_rfc2822 "Mon, 14 Dec 2026 12:00:00 +0000")

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${packaging_dir}/${app_id}.metainfo.xml.in ${packaging_out}/${app_id}.metainfo.xml @ONLY)
configure_file(${packaging_dir}/copyright ${packaging_out}/copyright @ONLY)
configure_file(${packaging_dir}/changelog ${packaging_out}/changelog @ONLY)
configure_file(${packaging_dir}/selmora.1 ${packaging_out}/selmora.1 @ONLY)

# Debian wants the manual page and the changelog compressed with gzip -9n (no name, no time stamp).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed)
foreach(name changelog selmora.1)
  add_custom_command(
    OUTPUT ${packaging_out}/${name}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${packaging_out}/${name}
    DEPENDS ${packaging_out}/${name}
    VERBATIM)
  list(APPEND compressed ${packaging_out}/${name}.gz)
endforeach()
add_custom_target(selmora-package-docs ALL DEPENDS ${compressed})

install(FILES ${packaging_out}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_out}/selmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_name})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Selmora)
set(CPACK_PACKAGE_CONTACT ${SELMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Selmora trading-bot service")
# Debian's control file keeps lines of the long description under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Sign in to an account on the Selmora automated-trading service and, from one"
  "window, run the bot that trades through your own brokerage accounts:"
  "strategies and their backtests, trade approvals, risk limits and the kill"
  "switch, brokers, markets, news and holdings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SELMORA_WEBSITE})
# Depends from the shared libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
