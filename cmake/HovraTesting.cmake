# The private fontconfig configuration of the tests (tests/fonts/): one folder
# with copies of the fallback typeface's files, from Debian's
# fonts-dejavu-core, and a configuration that names only that folder. Tests
# of the Qt build are pointed at it before their main runs, so the fonts a
# machine has installed change no layout. The parts without Qt lay out no
# text and go without it.
if(HOVRA_WITH_QT)
  set(HOVRA_TEST_FONTS_FALLBACK "${CMAKE_BINARY_DIR}/test-fonts/fallback")
  set(HOVRA_TEST_FONTS_CACHE "${CMAKE_BINARY_DIR}/test-fonts/cache")
  set(HOVRA_TEST_FONTCONFIG "${CMAKE_BINARY_DIR}/test-fonts/fonts.conf")
  file(MAKE_DIRECTORY "${HOVRA_TEST_FONTS_FALLBACK}")
  foreach(face DejaVuSans DejaVuSans-Bold DejaVuSansMono DejaVuSansMono-Bold DejaVuSerif DejaVuSerif-Bold)
    set(from "/usr/share/fonts/truetype/dejavu/${face}.ttf")
    if(EXISTS "${from}")
      configure_file("${from}" "${HOVRA_TEST_FONTS_FALLBACK}/${face}.ttf" COPYONLY)
    else()
      message(WARNING "${from} is missing (fonts-dejavu-core); tests that lay out text will fail")
    endif()
  endforeach()
  configure_file("${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf.in" "${HOVRA_TEST_FONTCONFIG}" @ONLY)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HOVRA_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
endif()

# Kinds of tests. Each kind is a ctest label, and a test of that kind that
# runs longer than its limit (seconds) is stopped: a hang costs a kind's
# limit, not ten minutes. The limits leave room for a two-core machine under
# a load of ten; raise them with -DHOVRA_TEST_TIMEOUT_<kind>=... on a slower
# one.
#   unit        everything else: in-process, quick, no display of its own
#   slow        in-process tests that take long (real reading models, ...)
#   xvfb        a private Xvfb (and private buses) of their own
#   executable  the built application (and other programs) run as children
#   desktop     a private desktop with the accessibility bus and other
#               toolkits' programs (real editors) on it
# ctest -L <kind> runs one kind, ctest -LE <kind> leaves one out; ./test runs
# them all.
set(HOVRA_TEST_KINDS unit slow xvfb executable desktop)
set(HOVRA_TEST_TIMEOUT_unit 180 CACHE STRING "Seconds a unit test may run")
set(HOVRA_TEST_TIMEOUT_slow 600 CACHE STRING "Seconds a slow test may run")
set(HOVRA_TEST_TIMEOUT_xvfb 300 CACHE STRING "Seconds a test on a private Xvfb may run")
set(HOVRA_TEST_TIMEOUT_executable 480 CACHE STRING "Seconds a test of the built executable may run")
set(HOVRA_TEST_TIMEOUT_desktop 600 CACHE STRING "Seconds a test on the private accessibility desktop may run")

# hovra_test_kind(<variable> <file>)
#
# The kind of a test file, from its name (and folder), so that new files land
# with their kind without a list to keep up:
#   *DesktopTest.cpp                             desktop
#   *ExecutableTest.cpp, *ExecutableXvfbTest.cpp executable
#   *XvfbTest.cpp, *X11Test.cpp, tests/x11/*.cpp xvfb
#   *SlowTest.cpp, *SlowTests.cpp                slow
#   anything else                                unit
function(hovra_test_kind variable file)
  get_filename_component(name "${file}" NAME)
  if(name MATCHES "DesktopTests?\\.cpp$")
    set(kind desktop)
  elseif(name MATCHES "Executable(Xvfb)?Tests?\\.cpp$")
    set(kind executable)
  elseif(name MATCHES "(Xvfb|X11)Tests?\\.cpp$" OR file MATCHES "/tests/x11/[^/]*$")
    set(kind xvfb)
  elseif(name MATCHES "SlowTests?\\.cpp$")
    set(kind slow)
  else()
    set(kind unit)
  endif()
  set(${variable} ${kind} PARENT_SCOPE)
endfunction()

# hovra_add_test(<name> SOURCES <files...> LIBS <targets...> [KIND <kind>]
#                [PROPERTIES <ctest properties...>])
#
# One GoogleTest executable; each of its tests becomes its own ctest test,
# labelled with the kind (unit when none is given) and stopped at its limit.
# Discovery runs just before the tests, so building stays quick.
function(hovra_add_test name)
  cmake_parse_arguments(ARG "" "KIND" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_KIND)
    set(ARG_KIND unit)
  endif()
  if(NOT ARG_KIND IN_LIST HOVRA_TEST_KINDS)
    message(FATAL_ERROR "hovra_add_test(${name}): unknown kind ${ARG_KIND}; known: ${HOVRA_TEST_KINDS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(HOVRA_WITH_QT)
    # The fontconfig check carries the executable's name; only its own small
    # file is compiled with it, so the test files of every executable share
    # their flags (and the compiler cache its results).
    set(check "${CMAKE_CURRENT_BINARY_DIR}/${name}_PrivateFontconfig.cpp")
    file(CONFIGURE OUTPUT "${check}" CONTENT
      "#define HOVRA_TEST_EXECUTABLE ${name}\n#include \"tests/fonts/PrivateFontconfig.cpp\"\n")
    target_sources(${name} PRIVATE "${check}")
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE PkgConfig::HOVRA_FONTCONFIG)
    target_compile_definitions(${name} PRIVATE
      HOVRA_TEST_FONTCONFIG="${HOVRA_TEST_FONTCONFIG}"
      HOVRA_TEST_FONTS_FALLBACK="${HOVRA_TEST_FONTS_FALLBACK}")
  endif()
  target_compile_definitions(${name} PRIVATE
    HOVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HOVRA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    HOVRA_ORT_LIBRARY="${HOVRA_ORT_LIBRARY}"
    HOVRA_FONTS_DIR="${HOVRA_FONTS_DIR}"
    HOVRA_RENDERS_DIR="${CMAKE_BINARY_DIR}/renders")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${ARG_KIND}
               TIMEOUT ${HOVRA_TEST_TIMEOUT_${ARG_KIND}} ${ARG_PROPERTIES})
endfunction()

# hovra_add_tests(<name> SOURCES <files...> LIBS <targets...> [TARGETS <variable>])
#
# The test files sorted by kind (see hovra_test_kind), one executable per
# kind, since every test of one executable gets the same label and limit:
# the unit tests form <name>, the others <name> with the kind before its
# "_tests" (hovra_app_tests, hovra_app_desktop_tests, ...). <variable> gets
# the executables made, for dependencies and definitions they all need.
function(hovra_add_tests name)
  cmake_parse_arguments(ARG "" "TARGETS" "SOURCES;LIBS" ${ARGN})
  set(made)
  foreach(kind IN LISTS HOVRA_TEST_KINDS)
    set(files_of_kind)
    foreach(file IN LISTS ARG_SOURCES)
      hovra_test_kind(file_kind "${file}")
      if(file_kind STREQUAL kind)
        list(APPEND files_of_kind "${file}")
      endif()
    endforeach()
    if(NOT files_of_kind)
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(target ${name})
    else()
      string(REGEX REPLACE "_tests$" "" stem "${name}")
      set(target ${stem}_${kind}_tests)
    endif()
    hovra_add_test(${target} SOURCES ${files_of_kind} LIBS ${ARG_LIBS} KIND ${kind})
    list(APPEND made ${target})
  endforeach()
  if(ARG_TARGETS)
    set(${ARG_TARGETS} ${made} PARENT_SCOPE)
  endif()
endfunction()

# hovra_add_module(<target> [PUBLIC_LIBS <targets...>] [PRIVATE_LIBS <targets...>])
#
# A library made of every .cpp directly in the calling folder; headers are
# included by path from the repository root ("core/HebrewText.h").
# Tests in <folder>/tests/*.cpp form the executable <target>_tests, those of
# other kinds than unit executables of their own (see hovra_add_tests);
# <target>_TEST_TARGETS names them all.
function(hovra_add_module target)
  # SOURCE_DIRS: subfolders whose sources belong to the same library (a
  # backend grouped by technology); their tests stay in the module's tests/.
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;TEST_LIBS;SOURCE_DIRS" ${ARGN})
  set(globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  set(made)
  if(test_sources)
    hovra_add_tests(${target}_tests SOURCES ${test_sources}
      LIBS ${target} ${ARG_TEST_LIBS} TARGETS made)
  endif()
  set(${target}_TEST_TARGETS ${made} PARENT_SCOPE)
endfunction()
