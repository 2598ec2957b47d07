# How the library's subsystems are declared.
#
# A subsystem is the code of one folder under src/. Each one is declared once,
# in src/CMakeLists.txt, with its source files and the subsystems and outside
# libraries it depends on:
#
#   uxq_add_subsystem(search
#     SOURCES search/search_accumulator.cpp search/search_scoring.cpp ...
#     DEPENDS uxq_platform)
#
# That makes three targets:
#   uxq_search          what everything else links: an INTERFACE library that
#                       carries the compiled objects of the subsystem and of
#                       everything it depends on, with their include
#                       directories, definitions and outside libraries. A
#                       test, benchmark or fuzz program names the subsystem it
#                       exercises and gets the whole of what it needs.
#   uxq_search_objects  the OBJECT library that compiles SOURCES.
#   uxq_search_usage    the compile settings the subsystem's own files need
#                       (include directories and definitions, its own and its
#                       dependencies'), without any objects.
#
# Objects travel through INTERFACE_SOURCES, which CMake passes on along the
# whole chain of dependencies (an OBJECT library's own objects only reach the
# target that links it directly) and adds once however many paths lead to
# them.
#
# Code compiled for one instruction set goes into an object library of its own
# through uxq_add_isa_sources(), placed beside the subsystem's declaration:
#
#   uxq_add_isa_sources(search avx2 search/search_kernels_avx2.cpp)
#
# which makes the OBJECT library uxq_search_avx2_objects (the checker,
# scripts/check_isa_levels.sh, takes an object's level from that name). Its
# objects join the subsystem's like any other; the caller decides at run time
# (platform/cpu_features.h) whether to call into them.

include_guard(GLOBAL)

# The compiler flags of each instruction-set level that kernels may be
# written for: the one place where they are spelled out. There is one level
# per path the run-time dispatch can choose (platform/cpu_features.h):
#   avx2        AVX2 with FMA, BMI1 and BMI2                    (kCpuAvx2)
#   avx512      the above and AVX-512 F, BW, DQ and VL          (kCpuAvx512)
#   avx512vnni  the above and AVX-512 VNNI                      (kCpuAvx512Vnni)
# Every object of a level is compiled with exactly that level's flags, and
# nothing else of the library with any of them: a compiler may use any
# instruction its flags allow anywhere in the object (clang, for one, turns
# vpmaddwd plus vpaddd into VNNI's vpdpwssd), so kernels of two levels never
# share an object. scripts/check_isa_levels.sh reads the objects back and
# fails on an instruction outside its object's level. Elsewhere than on x86
# the files are compiled with the common flags only (and leave out what they
# cannot compile).
set(UXQ_ISA_NAMES avx2 avx512 avx512vnni)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set(UXQ_ISA_FLAGS_avx2 -mavx2 -mfma -mbmi -mbmi2)
  set(UXQ_ISA_FLAGS_avx512 ${UXQ_ISA_FLAGS_avx2}
    -mavx512f -mavx512bw -mavx512dq -mavx512vl)
  set(UXQ_ISA_FLAGS_avx512vnni ${UXQ_ISA_FLAGS_avx512} -mavx512vnni)
else()
  set(UXQ_ISA_FLAGS_avx2)
  set(UXQ_ISA_FLAGS_avx512)
  set(UXQ_ISA_FLAGS_avx512vnni)
endif()

# The levels and their flags for scripts/check_isa_levels.sh, which compares
# them with each object's command in compile_commands.json.
set(_uxq_isa_json "{")
set(_uxq_isa_sep "")
foreach(_isa IN LISTS UXQ_ISA_NAMES)
  set(_uxq_isa_flags "")
  set(_uxq_flag_sep "")
  foreach(_flag IN LISTS UXQ_ISA_FLAGS_${_isa})
    string(APPEND _uxq_isa_flags "${_uxq_flag_sep}\"${_flag}\"")
    set(_uxq_flag_sep ", ")
  endforeach()
  string(APPEND _uxq_isa_json "${_uxq_isa_sep}\n  \"${_isa}\": [${_uxq_isa_flags}]")
  set(_uxq_isa_sep ",")
endforeach()
string(APPEND _uxq_isa_json "\n}\n")
file(WRITE ${PROJECT_BINARY_DIR}/uxq_isa_levels.json "${_uxq_isa_json}")

# Settings every file of the library is compiled with.
add_library(uxq_internal INTERFACE)
target_include_directories(uxq_internal INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
target_compile_definitions(uxq_internal INTERFACE UXQ_BUILDING)

# The name of the target that carries the compile settings of DEP: a
# subsystem's usage target, or DEP itself for an outside library.
function(_uxq_usage_of dep out)
  if(dep MATCHES "^uxq_" AND TARGET ${dep}_usage)
    set(${out} ${dep}_usage PARENT_SCOPE)
  else()
    set(${out} ${dep} PARENT_SCOPE)
  endif()
endfunction()

function(uxq_add_subsystem name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "uxq_add_subsystem(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "uxq_add_subsystem(${name}): no SOURCES")
  endif()

  # Compile settings: the library's own, then each dependency's.
  add_library(uxq_${name}_usage INTERFACE)
  target_link_libraries(uxq_${name}_usage INTERFACE uxq_internal)
  foreach(dep IN LISTS arg_DEPENDS)
    if(dep MATCHES "^uxq_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "uxq_add_subsystem(${name}): ${dep} must be declared before it")
    endif()
    _uxq_usage_of(${dep} usage)
    target_link_libraries(uxq_${name}_usage INTERFACE ${usage})
  endforeach()

  add_library(uxq_${name}_objects OBJECT ${arg_SOURCES})
  target_link_libraries(uxq_${name}_objects PRIVATE uxq_${name}_usage)
  target_compile_options(uxq_${name}_objects PRIVATE -Wall -Wextra)

  # What a consumer links: the objects, the settings, and the dependencies
  # themselves (which bring their own objects and outside libraries).
  add_library(uxq_${name} INTERFACE)
  target_sources(uxq_${name} INTERFACE $<TARGET_OBJECTS:uxq_${name}_objects>)
  target_link_libraries(uxq_${name} INTERFACE uxq_${name}_usage ${arg_DEPENDS})
endfunction()

# Compiles SOURCES (relative to the calling folder) for instruction set ISA
# (one of UXQ_ISA_NAMES above) and adds their objects to SUBSYSTEM.
function(uxq_add_isa_sources subsystem isa)
  if(NOT TARGET uxq_${subsystem}_objects)
    message(FATAL_ERROR "uxq_add_isa_sources: no subsystem ${subsystem}")
  endif()
  if(NOT isa IN_LIST UXQ_ISA_NAMES)
    message(FATAL_ERROR "uxq_add_isa_sources: unknown instruction set ${isa} (known: ${UXQ_ISA_NAMES})")
  endif()
  set(sources ${ARGN})
  if(NOT sources)
    message(FATAL_ERROR "uxq_add_isa_sources(${subsystem} ${isa}): no sources")
  endif()
  set(target uxq_${subsystem}_${isa}_objects)
  if(TARGET ${target})
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PRIVATE uxq_${subsystem}_usage)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${UXQ_ISA_FLAGS_${isa}})
  target_sources(uxq_${subsystem} INTERFACE $<TARGET_OBJECTS:${target}>)
endfunction()
