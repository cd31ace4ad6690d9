# The Debian package (scripts/package): the installed files of the program,
# with the run-time libraries it links found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME uoculant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "uOculant")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop station that watches and records network cameras")
set(CPACK_PACKAGE_DESCRIPTION
  "uOculant shows up to 16 network (IP) cameras live and records them into AVI files,\n\
continuously or on motion. Motion events carry a still image, an e-mail and an FTP upload.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "uOculant developers <uoculant@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads plugins dpkg-shlibdeps cannot see. The X11 platform and the SVG
# icon engine come with libqt6gui6 and libqt6svg6, which it finds; the video
# backend of playback does not; Wayland sessions want their own platform.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6multimedia6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
