# `make package`: a Debian package of what the install rules put under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillfen-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillfen Software")
set(CPACK_PACKAGE_CONTACT "Quillfen Software <support@quillfen.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Quillfen FTP servers")
# Line breaks kept as they stand: Debian wants the lines under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "\
Quillfen Client shows the FTP servers that a Quillfen tracker lists, logs
in to one of them anonymously or with a user name and password, browses its
folders and queues downloads and uploads, which a background worker carries
out one after another with progress and speed in the status bar.

Servers can be kept as shortcut files (.qvl), opened from the file manager,
copied and pasted as ftp:// addresses and recommended to a friend by mail.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quillfen.net/")
# The run-time libraries are read off the executable by dpkg-shlibdeps. The
# menu entry, MIME type and icon are registered by the dpkg file triggers of
# desktop-file-utils, shared-mime-info and the icon cache, so the package
# needs no scripts of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
include(CPack)
