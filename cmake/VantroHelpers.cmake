# Sources of a component are picked up by folder, so adding a file needs no CMake edit.
# vantro_glob(<out-var> <dir>... [EXCLUDE <regex>])
function(vantro_glob out)
  cmake_parse_arguments(G "" "EXCLUDE" "" ${ARGN})
  set(patterns)
  foreach(d ${G_UNPARSED_ARGUMENTS})
    # "." must not leave "/./" in the paths, or EXCLUDE patterns such as "/sim/main" miss.
    if(d STREQUAL ".")
      set(base ${CMAKE_CURRENT_SOURCE_DIR})
    else()
      set(base ${CMAKE_CURRENT_SOURCE_DIR}/${d})
    endif()
    list(APPEND patterns ${base}/*.cpp ${base}/*.c)
  endforeach()
  file(GLOB files CONFIGURE_DEPENDS ${patterns})
  if(G_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${G_EXCLUDE}")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A static library of a component's sources; an interface library while it has none yet.
function(vantro_component name)
  cmake_parse_arguments(C "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(C_SOURCES)
    add_library(${name} STATIC ${C_SOURCES})
    target_include_directories(${name} PUBLIC ${C_INCLUDES})
    target_link_libraries(${name} PUBLIC ${C_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${C_INCLUDES})
    target_link_libraries(${name} INTERFACE ${C_LIBS})
  endif()
endfunction()

# Links a fuzzer or benchmark to the component its file name's prefix names:
# remdisk_* -> remdisk_core, upflash_* -> upflash_core, ctlcfgapi_* -> ctlcfgapi_static,
# ctlcfg_* -> ctlcfg_files, sim_* -> sim_core.
function(vantro_link_by_prefix target)
  foreach(pair "remdisk_;remdisk_core" "upflash_;upflash_core" "ctlcfgapi_;ctlcfgapi_static" "ctlcfg_;ctlcfg_files"
               "sim_;sim_core")
    list(GET pair 0 prefix)
    list(GET pair 1 lib)
    if(target MATCHES "^${prefix}")
      target_link_libraries(${target} PRIVATE ${lib})
      return()
    endif()
  endforeach()
endfunction()
