# Helpers shared by the subsystem CMakeLists files.

# nimbra_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... LABELS unit|peer|gui [TIMEOUT s])
# A GoogleTest program; every test case becomes a CTest test with the labels.
function(nimbra_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Test helpers are included by their folder below tests/ ("program/temp_home.h").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    NIMBRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NIMBRA_BINARY_DIR="${PROJECT_BINARY_DIR}"
    NIMBRA_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# nimbra_add_fuzzer(NAME SOURCES a.cpp LIBS lib... [SECONDS n] [CORPUS dir])
# Built only in the clang fuzz build (NIMBRA_FUZZ=ON); CTest runs it for a bounded
# time with label "fuzz" over a copy of its seed corpus.
function(nimbra_add_fuzzer name)
  if(NOT NIMBRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  set(seeds "")
  if(F_CORPUS)
    set(seeds ${F_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 '${work}' ${seeds}"
            $<TARGET_FILE:${name}>)
  math(EXPR limit "${F_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()

# nimbra_forbid_widgets(DIR...)
# Widgets belong to the window (src/app) alone. Fails the configuration when a
# library or program defined in one of the folders links Qt Widgets, directly
# or through what it links (Qt PrintSupport brings Widgets along). Call it
# after the folders have been added.
function(nimbra_forbid_widgets)
  set(targets "")
  foreach(dir ${ARGN})
    _nimbra_targets_in(${dir} targets)
  endforeach()
  foreach(target ${targets})
    _nimbra_widgets_path(${target} path)
    if(path)
      message(FATAL_ERROR "${path}: only src/app may link Qt Widgets")
    endif()
  endforeach()
endfunction()

# Appends to `out` the targets defined in `dir` and the folders below it.
function(_nimbra_targets_in dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _nimbra_targets_in(${sub} found)
  endforeach()
  set(${out} ${${out}} ${found} PARENT_SCOPE)
endfunction()

# Sets `out` to the chain "a -> b -> Qt6::Widgets" by which `item` links Qt
# Widgets, or to nothing. Items found clean are remembered for the next call.
function(_nimbra_widgets_path item out)
  set(${out} "" PARENT_SCOPE)
  if(item MATCHES "^Qt6?::Widgets$")
    set(${out} ${item} PARENT_SCOPE)
    return()
  endif()
  get_property(clean GLOBAL PROPERTY _NIMBRA_WIDGET_FREE)
  if(NOT TARGET ${item} OR item IN_LIST clean)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _NIMBRA_WIDGET_FREE ${item}) # also stops cycles
  set(links "")
  get_target_property(imported ${item} IMPORTED)
  if(NOT imported)
    get_target_property(own ${item} LINK_LIBRARIES)
    if(own)
      list(APPEND links ${own})
    endif()
  endif()
  get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  foreach(link ${links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    _nimbra_widgets_path("${link}" below)
    if(below)
      set_property(GLOBAL PROPERTY _NIMBRA_WIDGET_FREE ${clean}) # not clean after all
      set(${out} "${item} -> ${below}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
