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

#endif
