# SPDX-License-Identifier: MIT
# What CPack sets per generator: an archive unpacks into one folder, a DEB
# is laid out from the root and takes each package's own summary (the
# first line of CPACK_DEBIAN_<COMPONENT>_DESCRIPTION), which CPack would
# put after the project's.
if(CPACK_GENERATOR MATCHES "^(TGZ|TXZ|TBZ2|ZIP|7Z)$")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
