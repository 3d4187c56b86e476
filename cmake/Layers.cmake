# orv_layer(<folder> [DEPENDS <folder>...] [LIBS <target>...] [EXCLUDE <file>...])
#
# Builds every .cpp below <folder> into the static library orv_<name> (slashes
# become underscores). Headers are reached as "<folder>/x.h" through a private
# include root that holds only a link to <folder>; the root travels to the
# layers that link this one and to no other, so an upward include fails to
# compile instead of slipping through review.
function(orv_layer folder)
  cmake_parse_arguments(L "" "" "DEPENDS;LIBS;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(target orv_${name})

  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${root}/${folder}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  foreach(excluded IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/${folder}/${excluded}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  foreach(dep IN LISTS L_DEPENDS)
    string(REPLACE "/" "_" dep_name "${dep}")
    target_link_libraries(${target} ${scope} orv_${dep_name})
  endforeach()
  if(L_LIBS)
    target_link_libraries(${target} ${scope} ${L_LIBS})
  endif()
endfunction()

# orv_tests(<folder> LIBS <target>...)
#
# tests/<folder>/*_test.cpp become one GoogleTest program labelled "unit",
# *_slow_test.cpp one labelled "slow", *_e2e_test.cpp one labelled "e2e".
function(orv_tests folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB slow CONFIGURE_DEPENDS "${dir}/*_slow_test.cpp")
  file(GLOB e2e CONFIGURE_DEPENDS "${dir}/*_e2e_test.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${dir}/support/*.cpp")
  set(unit ${all})
  if(slow OR e2e)
    list(REMOVE_ITEM unit ${slow} ${e2e})
  endif()
  foreach(kind unit slow e2e)
    if(${kind})
      set(exe ${name}_${kind}_tests)
      add_executable(${exe} ${${kind}} ${support})
      target_link_libraries(${exe} PRIVATE ${T_LIBS} orv_test_support GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${exe} PROPERTIES LABELS ${kind} DISCOVERY_TIMEOUT 60
                           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endforeach()
endfunction()

# orv_qt_tests(<folder> LIBS <target>...)
#
# tests/<folder>/*_test.cpp become one QtTest program per file, labelled
# "gui" and run on Qt's offscreen platform, so no display is needed. Each
# program holds one test class (QTEST_MAIN); files under support/ are shared.
function(orv_qt_tests folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${dir}/support/*.cpp")
  foreach(source IN LISTS tests)
    get_filename_component(stem ${source} NAME_WE)
    set(exe ${name}_${stem})
    add_executable(${exe} ${source} ${support})
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    target_link_libraries(${exe} PRIVATE ${T_LIBS} orv_test_support Qt6::Test)
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${exe} PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
