# SPDX-License-Identifier: MIT
# Fails unless every public header (the generated one too) starts with the
# SPDX line, the README shows the version this build has, and the licence and
# the changelog's entry for that version are there.
#   -DSOURCE_DIR=... -DBINARY_DIR=... -DVERSION=...
file(GLOB headers "${SOURCE_DIR}/lib/*.h" "${SOURCE_DIR}/lib/*.inl")
list(APPEND headers "${BINARY_DIR}/include/ColorRasterVersion.h")
foreach(header IN LISTS headers)
  file(STRINGS "${header}" first LIMIT_COUNT 1)
  if(NOT first STREQUAL "// SPDX-License-Identifier: MIT")
    message(FATAL_ERROR "${header} does not start with the SPDX line")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "Version ${VERSION}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show \"Version ${VERSION}\"")
endif()
foreach(text IN ITEMS "LICENSE" "MIT")
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not mention the licence (${text})")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/LICENSE" licence)
string(FIND "${licence}" "MIT License\n\nCopyright (c) 2026 The ColorRaster authors\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "LICENSE is not the MIT licence of the ColorRaster authors")
endif()
file(READ "${SOURCE_DIR}/CHANGELOG.md" changelog)
string(FIND "${changelog}" "## ${VERSION}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${VERSION}\"")
endif()
