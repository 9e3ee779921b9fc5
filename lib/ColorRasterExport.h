// SPDX-License-Identifier: MIT
// COLORRASTER_API marks what a shared ColorRaster library exports. The build
// defines COLORRASTER_SHARED for a shared library, for itself and for its
// users (the CMake package and the pkg-config file carry it), and
// COLORRASTER_BUILDING while it compiles the library; a static library needs
// neither, so that the sources also compile by hand.
#ifndef COLORRASTER_COLORRASTEREXPORT_H
#define COLORRASTER_COLORRASTEREXPORT_H

#if defined(COLORRASTER_SHARED)
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(COLORRASTER_BUILDING)
#define COLORRASTER_API __declspec(dllexport)
#else
#define COLORRASTER_API __declspec(dllimport)
#endif
#else
#define COLORRASTER_API __attribute__((visibility("default")))
#endif
#else
#define COLORRASTER_API
#endif

// The standard library the headers are compiled with, as a symbol that only
// a library built with the same one defines: the library's classes hold
// that library's strings and streams, so a program built with another fails
// to link, with an undefined reference that names the library it needs
// (colorraster_library_built_with_libcxx, say).
#include <cstddef>
#if defined(_LIBCPP_VERSION)
#define COLORRASTER_STDLIB colorraster_library_built_with_libcxx
#elif defined(__GLIBCXX__)
#define COLORRASTER_STDLIB colorraster_library_built_with_libstdcxx
#elif defined(_MSVC_STL_VERSION)
#define COLORRASTER_STDLIB colorraster_library_built_with_msvc_stl
#else
#define COLORRASTER_STDLIB colorraster_library_built_with_another_standard_library
#endif
extern "C" {
COLORRASTER_API extern const char COLORRASTER_STDLIB;
}
#if defined(__GNUC__) || defined(__clang__)
// Kept in every object that includes the headers, so that the reference
// reaches the linker.
__attribute__((used, unused)) static const char* const colorraster_stdlib_check = &COLORRASTER_STDLIB;
#endif

#endif
