# The Windows installer, HalvoraLauncherSetup.exe (NSIS), and the signatures of
# the launcher, the installer and its uninstaller (osslsigncode), made when the
# build is given a certificate; otherwise the build says that they are unsigned.
# scripts/build-windows.sh passes the environment's values of these settings.
set(HALVORA_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM, with its chain)")
set(HALVORA_SIGN_KEY "" CACHE FILEPATH "Private key of the code-signing certificate")
set(HALVORA_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server used when signing")

find_program(MAKENSIS makensis REQUIRED)
if(HALVORA_SIGN_CERT OR HALVORA_SIGN_KEY)
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
endif()

set(WINDOWS_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/windows)
set(SIGN_ENVIRONMENT ${CMAKE_COMMAND} -E env
    "HALVORA_SIGN_CERT=${HALVORA_SIGN_CERT}"
    "HALVORA_SIGN_KEY=${HALVORA_SIGN_KEY}"
    "HALVORA_SIGN_TIMESTAMP_URL=${HALVORA_SIGN_TIMESTAMP_URL}")

# Signed right after each link, before the installer packs it.
add_custom_command(TARGET HalvoraLauncher POST_BUILD
  COMMAND ${SIGN_ENVIRONMENT} bash ${WINDOWS_PACKAGING}/sign.sh $<TARGET_FILE:HalvoraLauncher>
  VERBATIM)

set(SETUP_PROGRAM ${CMAKE_BINARY_DIR}/HalvoraLauncherSetup.exe)
add_custom_command(
  OUTPUT ${SETUP_PROGRAM}
  COMMAND ${SIGN_ENVIRONMENT} bash ${WINDOWS_PACKAGING}/make-installer.sh
          $<TARGET_FILE:HalvoraLauncher> ${SETUP_PROGRAM}
  DEPENDS HalvoraLauncher ${WINDOWS_PACKAGING}/installer.nsi ${WINDOWS_PACKAGING}/make-installer.sh
          ${WINDOWS_PACKAGING}/sign.sh ${CMAKE_SOURCE_DIR}/static/img/Tessel.ico
          ${CMAKE_SOURCE_DIR}/src/config/config.hpp
  COMMENT "Building the installer HalvoraLauncherSetup.exe"
  VERBATIM)
add_custom_target(HalvoraLauncherSetup ALL DEPENDS ${SETUP_PROGRAM})
