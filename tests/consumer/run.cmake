# SPDX-License-Identifier: MIT
# Builds and runs the consumer project one way a user takes the library
# (ROUTE), so that CTest can run the routes side by side:
# - install: the built library installed into a scratch prefix that is then
#   moved (INSTALLED), which the next route shares; the installed program
#   run in a copy of the data installed with it (PROGRAM: the built one);
# - installed: find_package (with and without a version, in both cases) and
#   pkg-config under both of its names, and a program built with the other
#   standard library (which fails to link, and stops in find_package);
# - shared: the same source built as a shared Debug library alone (no
#   program) and installed: its SONAME, its debug postfix, find_package and
#   pkg-config again, and both builds installed into one prefix;
# - subdirectory, fetch-source: add_subdirectory, and FetchContent from the
#   source directory, each in a consumer that installs and exports a
#   library of its own linking ours;
# - fetch-git: FetchContent from a git repository of the files git tracks,
#   pinned to a commit.
#   -DROUTE=... -DBUILD_DIR=... -DCONFIG=... -DSOURCE_DIR=... -DWORK_DIR=... -DINSTALLED=... [-DPROGRAM=...]
#   -DCXX=... -DVERSION=... [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...]
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# Runs a consumer program and checks its report.
function(run_consumer program)
  execute_process(COMMAND "${program}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "consumer ok ${VERSION}\n")
    message(FATAL_ERROR "${program}: status ${result}\n${out}\n${err}")
  endif()
endfunction()

function(expect_files prefix)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "not installed: ${prefix}/${file}")
    endif()
  endforeach()
endfunction()

function(expect_no_program)
  file(GLOB_RECURSE programs ${ARGN})
  if(programs)
    message(FATAL_ERROR "the program was built or installed: ${programs}")
  endif()
endfunction()

set(common -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
           "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_BUILD_TYPE=Release)
set(headers include/ColorRaster/ColorRaster.h include/ColorRaster/ColorRaster.inl
            include/ColorRaster/ColorRasterExport.h include/ColorRaster/ColorRasterVersion.h
            include/ColorRaster/RGBColor.h include/ColorRaster/RGBColor.inl include/ColorRaster/MyError.h)

# Builds the consumer in WORK_DIR/<name> with the given options and runs it.
function(consumer name)
  step(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/${name}" ${common} ${ARGN})
  step(${CMAKE_COMMAND} --build "${WORK_DIR}/${name}" --config Release)
  # A multi-config generator (CMAKE_GENERATOR in the environment) puts it
  # in a directory of its configuration.
  if(EXISTS "${WORK_DIR}/${name}/Release/consumer")
    run_consumer("${WORK_DIR}/${name}/Release/consumer")
  else()
    run_consumer("${WORK_DIR}/${name}/consumer")
  endif()
endfunction()

# Compiles the consumer with the flags pkg-config gives for `package`.
function(pkgconfig_consumer name pc_dir package)
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${package} RESULT_VARIABLE result OUTPUT_VARIABLE flags
                  ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${package}: ${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-L(.*)")
      list(APPEND extra "-Wl,-rpath,${CMAKE_MATCH_1}")  # for the shared library
    endif()
  endforeach()
  step(${CXX} -std=c++17 ${extra} "${SOURCE_DIR}/tests/consumer/main.cpp" "${SOURCE_DIR}/tests/consumer/prefixed.cpp"
       ${flags} -o "${WORK_DIR}/${name}")
  run_consumer("${WORK_DIR}/${name}")
endfunction()

# The directory of the first file under `dir` that matches `pattern`.
function(directory_of out dir pattern)
  file(GLOB_RECURSE found "${dir}/${pattern}")
  list(GET found 0 first)
  get_filename_component(first "${first}" DIRECTORY)
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# A consumer installing and exporting its own library: ours goes into the
# same prefix, and the consumer's export set can refer to it.
function(check_exports name)
  step(${CMAKE_COMMAND} --install "${WORK_DIR}/${name}" --prefix "${WORK_DIR}/${name}-prefix")
  expect_files("${WORK_DIR}/${name}-prefix" lib/cmake/MyLib/MyLibTargets.cmake ${headers})
  if(EXISTS "${WORK_DIR}/${name}-prefix/bin")
    message(FATAL_ERROR "a consumer's install took testColorRaster along")
  endif()
endfunction()

# What `program` reports, run in WORK_DIR/run-<name>, a copy of the files
# in `data`.
function(program_report out name program data)
  file(COPY "${data}/" DESTINATION "${WORK_DIR}/run-${name}")
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${WORK_DIR}/run-${name}" OUTPUT_VARIABLE report
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR report STREQUAL "")
    message(FATAL_ERROR "${program}: status ${status}\n${report}")
  endif()
  set(${out} "${report}" PARENT_SCOPE)
endfunction()

if(ROUTE STREQUAL "install")
  # The static library of this build, installed and moved: nothing may
  # depend on where the package was installed. CONFIG: the configuration
  # under test, for a multi-config build tree.
  file(REMOVE_RECURSE "${INSTALLED}")
  step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${WORK_DIR}/prefix")
  expect_files("${WORK_DIR}/prefix" ${headers} share/doc/ColorRaster/LICENSE)
  if(EXISTS "${WORK_DIR}/prefix/include/MyError.h")
    message(FATAL_ERROR "a header landed loose in include/")
  endif()
  # Each name of the pkg-config file; a Debug build's also as <name>-debug.
  set(pc_names colorraster.pc ColorRaster.pc)
  if(CONFIG STREQUAL "Debug")
    list(APPEND pc_names colorraster-debug.pc ColorRaster-debug.pc)
  endif()
  file(GLOB_RECURSE pc_files "${WORK_DIR}/prefix/*.pc")
  set(pc_found "")
  foreach(pc_file IN LISTS pc_files)
    get_filename_component(name "${pc_file}" NAME)
    list(APPEND pc_found "${name}")
  endforeach()
  list(SORT pc_names)
  list(SORT pc_found)
  file(GLOB_RECURSE version_file "${WORK_DIR}/prefix/*/ColorRasterConfigVersion.cmake")
  if(NOT pc_found STREQUAL pc_names OR NOT version_file)
    message(FATAL_ERROR "want ${pc_names} and a package version file: ${pc_files}")
  endif()
  # The installed program, in a copy of the data installed with it, reports
  # what the built one reports in a copy of data/.
  if(PROGRAM)
    file(GLOB installed_program "${WORK_DIR}/prefix/bin/testColorRaster*")
    program_report(installed_report installed "${installed_program}" "${WORK_DIR}/prefix/share/ColorRaster-program")
    program_report(built_report built "${PROGRAM}" "${SOURCE_DIR}/data")
    if(NOT installed_report STREQUAL built_report)
      message(FATAL_ERROR "the installed program reports\n${installed_report}\nwhere the built one reports\n${built_report}")
    endif()
  endif()
  file(RENAME "${WORK_DIR}/prefix" "${INSTALLED}")

elseif(ROUTE STREQUAL "installed")
  if(NOT EXISTS "${INSTALLED}")
    message(FATAL_ERROR "nothing installed at ${INSTALLED}: the install route runs first")
  endif()
  directory_of(pc_dir "${INSTALLED}" "colorraster.pc")
  consumer(installed "-DCMAKE_PREFIX_PATH=${INSTALLED}")
  consumer(installed-version "-DCMAKE_PREFIX_PATH=${INSTALLED}" -DCOLORRASTER_FIND_VERSION=1.0)
  consumer(installed-lower-case "-DCMAKE_PREFIX_PATH=${INSTALLED}" -DCOLORRASTER_LOWER_CASE=ON
           -DCOLORRASTER_FIND_VERSION=1.0)
  pkgconfig_consumer(pkgconfig-lower "${pc_dir}" colorraster)
  pkgconfig_consumer(pkgconfig-upper "${pc_dir}" ColorRaster)

  # A program built with the other standard library fails to link, saying
  # which one the library it needs is built with.
  if(CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    find_program(OTHER_CXX g++)
    set(other_flags "")
    set(wanted colorraster_library_built_with_libstdcxx)
  else()
    find_program(OTHER_CXX clang++)
    set(other_flags -stdlib=libc++)
    set(wanted colorraster_library_built_with_libcxx)
  endif()
  # The target's other flags (-m32, say) stay.
  string(REPLACE "-stdlib=libc++" "" base_flags "${CXX_FLAGS} ${LINKER_FLAGS}")
  separate_arguments(base_flags UNIX_COMMAND "${base_flags}")
  list(APPEND other_flags ${base_flags})
  file(WRITE "${WORK_DIR}/probe.cpp" "#include <string>\nint main() { return std::string(\"x\").size() == 1 ? 0 : 1; }\n")
  set(other_works 1)
  if(OTHER_CXX)
    execute_process(COMMAND ${OTHER_CXX} ${other_flags} "${WORK_DIR}/probe.cpp" -o "${WORK_DIR}/probe"
                    RESULT_VARIABLE other_works OUTPUT_QUIET ERROR_QUIET)
  endif()
  get_filename_component(libdir "${pc_dir}" DIRECTORY)
  set(library ColorRaster)
  if(CONFIG STREQUAL "Debug")
    set(library ColorRasterd)
  endif()
  if(other_works EQUAL 0)
    execute_process(COMMAND ${OTHER_CXX} ${other_flags} -std=c++17 "-I${INSTALLED}/include/ColorRaster"
                            "${SOURCE_DIR}/tests/consumer/main.cpp" "${SOURCE_DIR}/tests/consumer/prefixed.cpp"
                            "-I${INSTALLED}/include" "-L${libdir}" -l${library} -o "${WORK_DIR}/mismatch"
                    RESULT_VARIABLE linked OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}${err}" "${wanted}" named)
    if(linked EQUAL 0 OR named EQUAL -1)
      message(FATAL_ERROR "a program built with the other standard library linked, or did not say why:\n${err}")
    endif()
    # Through the CMake package it stops at configure time, naming both.
    list(JOIN other_flags " " other_flag_line)
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/mismatch-configure"
                            -DCMAKE_CXX_COMPILER=${OTHER_CXX} "-DCMAKE_CXX_FLAGS=${other_flag_line}"
                            "-DCMAKE_PREFIX_PATH=${INSTALLED}"
                    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
    if(configured EQUAL 0 OR NOT said MATCHES "ColorRaster was built with ([a-z+]+), and this project compiles with ([a-z+]+)"
       OR CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      message(FATAL_ERROR "find_package with the other standard library did not stop, or did not name both:\n${err}")
    endif()
  else()
    message(STATUS "no compiler with the other standard library: the mismatch check is left out")
  endif()

elseif(ROUTE STREQUAL "shared")
  # A packager's build of the library alone, shared and Debug, from the same
  # sources: no program built or installed.
  step(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/shared-build" ${common} -DCMAKE_BUILD_TYPE=Debug
       -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DCOLORRASTER_PROGRAM=OFF)
  step(${CMAKE_COMMAND} --build "${WORK_DIR}/shared-build" --config Debug)
  step(${CMAKE_COMMAND} --install "${WORK_DIR}/shared-build" --config Debug --prefix "${WORK_DIR}/shared")
  expect_files("${WORK_DIR}/shared" ${headers})
  expect_no_program("${WORK_DIR}/shared-build/testColorRaster*" "${WORK_DIR}/shared-build/*/testColorRaster*"
                    "${WORK_DIR}/shared/bin/*")
  file(GLOB_RECURSE shared_libs "${WORK_DIR}/shared/*/libColorRasterd.so.1")
  file(GLOB_RECURSE static_libs "${WORK_DIR}/shared/*/libColorRaster*.a")
  if(NOT shared_libs OR static_libs)
    message(FATAL_ERROR "want libColorRasterd.so.1 (debug postfix, SONAME from the major version) and no archive")
  endif()
  consumer(installed-shared "-DCMAKE_PREFIX_PATH=${WORK_DIR}/shared")
  directory_of(shared_pc_dir "${WORK_DIR}/shared" "colorraster.pc")
  pkgconfig_consumer(pkgconfig-shared "${shared_pc_dir}" colorraster)

  # Debug and this build's configuration installed into one prefix, in both
  # orders: pkg-config names the optimised library, and -debug the Debug one.
  if(NOT CONFIG STREQUAL "Debug")
    find_program(PKG_CONFIG pkg-config REQUIRED)
    foreach(order IN ITEMS "this;debug" "debug;this")
      file(REMOVE_RECURSE "${WORK_DIR}/both")
      foreach(which IN LISTS order)
        if(which STREQUAL "this")
          step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${WORK_DIR}/both")
        else()
          step(${CMAKE_COMMAND} --install "${WORK_DIR}/shared-build" --config Debug --prefix "${WORK_DIR}/both")
        endif()
      endforeach()
      directory_of(both_pc_dir "${WORK_DIR}/both" "colorraster.pc")
      set(ENV{PKG_CONFIG_PATH} "${both_pc_dir}")
      foreach(package IN ITEMS colorraster ColorRaster colorraster-debug)
        execute_process(COMMAND ${PKG_CONFIG} --libs ${package} OUTPUT_VARIABLE libs RESULT_VARIABLE result)
        if(package MATCHES "debug")
          set(want "-lColorRasterd")
        else()
          set(want "-lColorRaster ")
        endif()
        string(FIND "${libs} " "${want}" at)
        if(NOT result EQUAL 0 OR at EQUAL -1)
          message(FATAL_ERROR "installed in the order ${order}: pkg-config --libs ${package} gives \"${libs}\"")
        endif()
      endforeach()
    endforeach()
  endif()

elseif(ROUTE STREQUAL "subdirectory")
  # Added as a subdirectory, the library brings none of its tests along and
  # does not build the program.
  consumer(subdirectory "-DCOLORRASTER_SOURCE_DIR=${SOURCE_DIR}" -DCONSUMER_EXPORTS_LIBRARY=ON)
  step(${CMAKE_COMMAND} --build "${WORK_DIR}/subdirectory" --config Release --target run)
  if(EXISTS "${WORK_DIR}/subdirectory/colorraster/tests")
    message(FATAL_ERROR "the library's tests were configured inside the consumer")
  endif()
  expect_no_program("${WORK_DIR}/subdirectory/colorraster/testColorRaster*")
  check_exports(subdirectory)

elseif(ROUTE STREQUAL "fetch-source")
  consumer(fetch-source "-DCOLORRASTER_FETCH_SOURCE_DIR=${SOURCE_DIR}" -DCONSUMER_EXPORTS_LIBRARY=ON)
  check_exports(fetch-source)

elseif(ROUTE STREQUAL "fetch-git")
  # A git repository of the files git tracks, as the working tree has them:
  # no build directory inside the source tree, whatever its name, is taken
  # along.
  find_program(GIT git REQUIRED)
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" -c core.quotePath=false ls-files RESULT_VARIABLE result
                  OUTPUT_VARIABLE tracked ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR tracked STREQUAL "")
    message(FATAL_ERROR "${SOURCE_DIR} is not a git work tree: ${err}")
  endif()
  string(REPLACE "\n" ";" tracked "${tracked}")
  # A new file of the library's that git does not know yet would be missing
  # from the copy: said at once, not as a failed build.
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" ls-files --others --exclude-standard -- CMakeLists.txt lib cmake app
                  data OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT untracked STREQUAL "")
    message(FATAL_ERROR "files that git does not track, which this route leaves out (git add them):\n${untracked}")
  endif()
  foreach(file IN LISTS tracked)
    if(file STREQUAL "" OR NOT EXISTS "${SOURCE_DIR}/${file}")  # deleted in the working tree
      continue()
    endif()
    get_filename_component(folder "${WORK_DIR}/repo/${file}" DIRECTORY)
    file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${folder}")
  endforeach()
  set(git ${GIT} -C "${WORK_DIR}/repo" -c user.name=consumer -c user.email=consumer@example.invalid)
  step(${git} init -q)
  step(${git} add -A)
  step(${git} commit -q -m sources)
  execute_process(COMMAND ${git} rev-parse HEAD OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  consumer(fetch-git "-DCOLORRASTER_FETCH_GIT=file://${WORK_DIR}/repo" "-DCOLORRASTER_FETCH_TAG=${commit}")

else()
  message(FATAL_ERROR "no route \"${ROUTE}\"")
endif()
message(STATUS "consumer route ${ROUTE}: built and ran")
