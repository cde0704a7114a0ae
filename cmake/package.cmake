# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh).
# It holds the package build of the launcher as /usr/games/halvora-launcher
# (Debian keeps games there), its desktop entry, the icon in the sizes of the embedded icon files, the
# AppStream metainfo, copyright and changelog; the dependencies come from
# dpkg-shlibdeps.

# The package build of the launcher: the same core, built with HALVORA_PACKAGE
# so that updates are left to the package manager (no self-update). Only its
# entry differs from HalvoraLauncher, so it costs one object and a link.
add_executable(halvora-launcher src/main.cpp)
target_link_libraries(halvora-launcher PRIVATE halvora_core)
target_compile_definitions(halvora-launcher PRIVATE HALVORA_PACKAGE=1)

set(HALVORA_APP_ID example.halvora.Launcher)
file(STRINGS ${CMAKE_SOURCE_DIR}/src/config/config.hpp version_line
     REGEX "kCurrentVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9.]+" HALVORA_VERSION "${version_line}")
# Honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP HALVORA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP HALVORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${HALVORA_APP_ID}.metainfo.xml.in
               ${PACKAGE_DIR}/${HALVORA_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${PACKAGE_DIR}/changelog @ONLY)

# The icon theme's PNGs, drawn from the icon files the launcher embeds.
add_executable(halvora_iconpng tools/iconpng/iconpng.cpp)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(halvora_iconpng PRIVATE PkgConfig::GDK_PIXBUF)
set(icon_files "")
foreach(size 16 32 48 64 128)
  set(png ${PACKAGE_DIR}/icons/${size}x${size}/${HALVORA_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_DIR}/icons/${size}x${size}
    COMMAND halvora_iconpng ${CMAKE_SOURCE_DIR}/static/img/Tessel_${size}x${size}.ico ${png}
    DEPENDS halvora_iconpng ${CMAKE_SOURCE_DIR}/static/img/Tessel_${size}x${size}.ico
    VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(
  OUTPUT ${PACKAGE_DIR}/changelog.gz
  COMMAND gzip -9nkf ${PACKAGE_DIR}/changelog
  DEPENDS ${PACKAGE_DIR}/changelog
  VERBATIM)
add_custom_target(halvora_package_files ALL DEPENDS ${icon_files} ${PACKAGE_DIR}/changelog.gz)

install(TARGETS halvora-launcher RUNTIME DESTINATION games)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${HALVORA_APP_ID}.desktop
        DESTINATION share/applications)
install(FILES ${PACKAGE_DIR}/${HALVORA_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${PACKAGE_DIR}/changelog.gz
        DESTINATION share/doc/halvora-launcher)

# cpack installs what scripts/package.sh built, without building the whole tree first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora-launcher)
set(CPACK_PACKAGE_VERSION ${HALVORA_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "The Halvora team <launcher@halvora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop launcher of the Halvora game service")
set(CPACK_PACKAGE_DESCRIPTION
    "Signs in to a Halvora account, keeps the game files in step with the\nserver, starts the game signed in, and shows the service's news.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HALVORA_WEBSITE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
