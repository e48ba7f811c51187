# Packages of the install tree through CPack. On Linux: a Debian package (`cpack -G DEB` in the
# build folder, or the target "package"). The install rules of the programs live with their
# targets; the Debian documentation (changelog, copyright, manual page) is made here.
#
# Build settings:
#   FOLIVRA_MAINTAINER  the package's maintainer, "Name <address>", for those who publish the
#                       package. Without it the contact address (FOLIVRA_CONTACT_ADDRESS) is
#                       used with the credited organisation's name, and without either
#                       "<organisation> <packages@folivra.invalid>": a well-formed address under
#                       the reserved top-level domain .invalid, which no mail ever reaches, so a
#                       local build's package is valid and names no one who did not publish it.

if(NOT FOLIVRA_BUILD_GUI)
  return()
endif()

if(FOLIVRA_TOOL STREQUAL "zuv-evir")
  set(CPACK_PACKAGE_NAME "folivra-pellwick")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slim Photoshop documents safely (Pellwick)")
  # Debian shows these lines as they are: at most 80 characters each.
  set(CPACK_PACKAGE_DESCRIPTION
      "Removes the document ancestors and the editing history from the XMP metadata
of PSD and PSB documents, also inside embedded smart objects, verifies the
rewritten document and only then replaces the original. Several files and
folders can be handed to the one window at once, from the file manager or
the command line.")
else()
  set(CPACK_PACKAGE_NAME "folivra-${FOLIVRA_TOOL}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Folivra ${FOLIVRA_TOOL} tool")
endif()
set(CPACK_PACKAGE_VENDOR "Folivra")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")

set(FOLIVRA_MAINTAINER "" CACHE STRING "Maintainer of the packages, as \"Name <address>\"")
set(folivra_packager_name "Folivra")
if(DEFINED FOLIVRA_ORGANISATION_CREDIT AND NOT FOLIVRA_ORGANISATION_CREDIT STREQUAL "")
  set(folivra_packager_name "${FOLIVRA_ORGANISATION_CREDIT}")
endif()
# The control file's maintainer and the changelog's trailer lines need "Name <address>" with a
# mail address; anything else gives a package that dpkg-parsechangelog and lintian reject.
set(folivra_mail_address "[^<>@ ]+@[^<>@ .]+(\\.[^<>@ .]+)+")
if(NOT FOLIVRA_MAINTAINER STREQUAL "")
  if(NOT FOLIVRA_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <${folivra_mail_address}>$")
    message(FATAL_ERROR "Packaging: FOLIVRA_MAINTAINER \"${FOLIVRA_MAINTAINER}\" is not of the form "
                        "\"Name <address>\"")
  endif()
  set(CPACK_PACKAGE_CONTACT "${FOLIVRA_MAINTAINER}")
elseif(DEFINED FOLIVRA_CONTACT_ADDRESS AND FOLIVRA_CONTACT_ADDRESS MATCHES "^${folivra_mail_address}$")
  set(CPACK_PACKAGE_CONTACT "${folivra_packager_name} <${FOLIVRA_CONTACT_ADDRESS}>")
else()
  set(CPACK_PACKAGE_CONTACT "${folivra_packager_name} <packages@folivra.invalid>")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(STATUS "Packaging: maintainer \"${CPACK_PACKAGE_CONTACT}\" (an address that reaches no one); "
                   "give yours with -DFOLIVRA_MAINTAINER=\"Name <address>\" to publish the package")
  endif()
endif()

# Installed binaries are stripped; the debug symbols stay in the build tree.
set(CPACK_STRIP_FILES ON)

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
  # Folders created by the package get the usual modes (0755), whatever the build's umask.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  include(GNUInstallDirs)
  set(folivra_debian_dir ${CMAKE_BINARY_DIR}/debian-docs)
  set(folivra_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  find_program(FOLIVRA_GZIP gzip)

  # The changelog, made from the release history: one entry per release, newest first. The
  # version has no Debian revision, so this is a native package and its changelog is
  # changelog.gz.
  file(READ ${PROJECT_SOURCE_DIR}/resources/docs/release-history.json folivra_history)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/resources/docs/release-history.json)
  string(JSON folivra_release_count LENGTH "${folivra_history}" releases)
  set(folivra_changelog "")
  if(folivra_release_count GREATER 0)
    math(EXPR folivra_last_release "${folivra_release_count} - 1")
    foreach(i RANGE ${folivra_last_release})
      string(JSON version GET "${folivra_history}" releases ${i} version)
      string(JSON date ERROR_VARIABLE no_date GET "${folivra_history}" releases ${i} date)
      if(no_date)
        string(TIMESTAMP date "%Y-%m-%d" UTC)
      endif()
      # RFC 5322 date at noon UTC, as dpkg-parsechangelog wants it.
      string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
      set(year ${CMAKE_MATCH_1})
      set(month ${CMAKE_MATCH_2})
      set(day ${CMAKE_MATCH_3})
      execute_process(COMMAND date -u -d "${year}-${month}-${day} 12:00:00" "+%a, %d %b %Y %H:%M:%S +0000"
                      OUTPUT_VARIABLE rfc_date OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(APPEND folivra_changelog "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n")
      string(JSON change_count LENGTH "${folivra_history}" releases ${i} changes)
      math(EXPR last_change "${change_count} - 1")
      foreach(j RANGE ${last_change})
        string(JSON change GET "${folivra_history}" releases ${i} changes ${j})
        # Wrapped at 76 characters: "  * " then lines indented by four spaces.
        # Semicolons would split the list of words: carried through as a marker.
        string(REPLACE ";" "@SEMICOLON@" words "${change}")
        string(REPLACE " " ";" words "${words}")
        set(line "")
        set(wrapped "")
        foreach(word IN LISTS words)
          string(LENGTH "${line} ${word}" length)
          if(line STREQUAL "")
            set(line "${word}")
          elseif(length GREATER 72)
            string(APPEND wrapped "${line}\n    ")
            set(line "${word}")
          else()
            string(APPEND line " ${word}")
          endif()
        endforeach()
        string(APPEND folivra_changelog "  * ${wrapped}${line}\n")
        string(REPLACE "@SEMICOLON@" ";" folivra_changelog "${folivra_changelog}")
      endforeach()
      string(APPEND folivra_changelog "\n -- ${CPACK_PACKAGE_CONTACT}  ${rfc_date}\n\n")
    endforeach()
  endif()
  string(REGEX REPLACE "\n\n$" "\n" folivra_changelog "${folivra_changelog}")
  file(WRITE ${folivra_debian_dir}/changelog "${folivra_changelog}")

  set(FOLIVRA_COPYRIGHT_CONTACT "${CPACK_PACKAGE_CONTACT}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in ${folivra_debian_dir}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/Hollick.1 ${folivra_debian_dir}/Hollick.1 COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/Tamsley.1 ${folivra_debian_dir}/Tamsley.1 COPYONLY)

  # Compressed as Debian wants them: maximum compression, no name or time stamp inside.
  foreach(doc changelog Hollick.1 Tamsley.1)
    execute_process(COMMAND ${FOLIVRA_GZIP} -9nf ${folivra_debian_dir}/${doc}
                    RESULT_VARIABLE gzip_result)
  endforeach()
  install(FILES ${folivra_debian_dir}/changelog.gz ${folivra_debian_dir}/copyright
          DESTINATION ${folivra_doc_dir}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${folivra_debian_dir}/Hollick.1.gz ${folivra_debian_dir}/Tamsley.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

include(CPack)

# The Debian package as a user makes it (cpack -G DEB, no options), checked with lintian and for
# its contents: packaging/linux/check-package.sh. Skipped where cpack's Debian tools or lintian
# are missing.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND FOLIVRA_BUILD_TESTS)
  add_test(NAME debian_package
           COMMAND ${PROJECT_SOURCE_DIR}/packaging/linux/check-package.sh ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(debian_package PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
