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

# hovra_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
#
# One GoogleTest executable; each of its tests becomes its own ctest test.
# Discovery runs just before the tests, so building stays quick.
function(hovra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(HOVRA_WITH_QT)
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fonts/PrivateFontconfig.cpp")
    target_link_libraries(${name} PRIVATE PkgConfig::HOVRA_FONTCONFIG)
    target_compile_definitions(${name} PRIVATE
      HOVRA_TEST_EXECUTABLE=${name}
      HOVRA_TEST_FONTCONFIG="${HOVRA_TEST_FONTCONFIG}"
      HOVRA_TEST_FONTS_FALLBACK="${HOVRA_TEST_FONTS_FALLBACK}")
  endif()
  target_compile_definitions(${name} PRIVATE
    HOVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HOVRA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    HOVRA_ORT_LIBRARY="${HOVRA_ORT_LIBRARY}"
    HOVRA_FONTS_DIR="${HOVRA_FONTS_DIR}"
    HOVRA_RENDERS_DIR="${CMAKE_BINARY_DIR}/renders")
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} ${ARG_PROPERTIES})
endfunction()

# hovra_add_module(<target> [PUBLIC_LIBS <targets...>] [PRIVATE_LIBS <targets...>])
#
# A library made of every .cpp directly in the calling folder; headers are
# included by path from the repository root ("core/HebrewText.h").
# Tests in <folder>/tests/*.cpp form the executable <target>_tests.
function(hovra_add_module target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;TEST_LIBS;TEST_LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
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
  if(test_sources)
    hovra_add_test(${target}_tests SOURCES ${test_sources}
      LIBS ${target} ${ARG_TEST_LIBS} LABELS ${ARG_TEST_LABELS})
  endif()
endfunction()
