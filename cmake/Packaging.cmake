# Packages of the install tree through CPack. On Linux: a Debian package (`cpack -G DEB` in the
# build folder, or the target "package"). The install rules themselves live with the targets.

if(NOT FOLIVRA_BUILD_GUI)
  return()
endif()

if(FOLIVRA_TOOL STREQUAL "zuv-evir")
  set(CPACK_PACKAGE_NAME "folivra-pellwick")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pellwick: slim Photoshop documents safely")
  set(CPACK_PACKAGE_DESCRIPTION
      "Removes the document ancestors and the editing history from the XMP metadata of PSD and
PSB documents, also inside embedded smart objects, verifies the rewritten document and only
then replaces the original. Several files and folders can be handed to the one window at once,
from the file manager or the command line.")
else()
  set(CPACK_PACKAGE_NAME "folivra-${FOLIVRA_TOOL}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Folivra ${FOLIVRA_TOOL} tool")
endif()
set(CPACK_PACKAGE_VENDOR "Folivra")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(DEFINED FOLIVRA_CONTACT_ADDRESS)
  set(CPACK_PACKAGE_CONTACT "Folivra <${FOLIVRA_CONTACT_ADDRESS}>")
else()
  set(CPACK_PACKAGE_CONTACT "Folivra")
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  # Library dependencies come from the binaries (the header icons are PNG images rendered at
  # build time, so no image plug-in is loaded behind their back). Menus, icons and MIME types
  # are refreshed by the triggers of desktop-file-utils, the icon theme and shared-mime-info.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
endif()

include(CPack)
