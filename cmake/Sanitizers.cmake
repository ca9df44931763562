# Builds with AddressSanitizer and UndefinedBehaviorSanitizer, and the libFuzzer targets.
#
# PANOLOT_SANITIZE: every target of the project is compiled and linked with both sanitizers. Nothing recovers:
#   the first finding ends the program with a report and a failing exit code, so any finding fails a test.
# PANOLOT_BUILD_FUZZ: the targets of fuzz/ (clang only). Every library is also instrumented for libFuzzer's
#   coverage, so that the fuzzer sees the paths it takes through the code under test.

option(PANOLOT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer, no recovery" OFF)
option(PANOLOT_BUILD_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang; implies PANOLOT_SANITIZE)" OFF)

if(PANOLOT_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PANOLOT_BUILD_FUZZ needs clang with libFuzzer (clang-14 and libclang-rt-14-dev); "
                        "configure with -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  set(PANOLOT_SANITIZE ON CACHE BOOL "" FORCE)
endif()

if(PANOLOT_SANITIZE)
  set(panolot_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${panolot_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${panolot_sanitizers})
  # The standard library's own checks of indexes and iterators: an index beyond a container's size that still
  # lies inside its allocation is invisible to AddressSanitizer.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(PANOLOT_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
