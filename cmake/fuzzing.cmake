# libFuzzer targets, built by the fuzz preset only. Each target is listed in
# ${CMAKE_BINARY_DIR}/fuzz_targets.txt with its seed corpus, which
# scripts/fuzz.sh reads.
add_custom_target(quillmarch_fuzz_targets)
file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")

function(quillmarch_add_fuzzer name)
  if(NOT QUILLMARCH_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  quillmarch_warnings(${name})
  quillmarch_exact_maths(${name})
  add_dependencies(quillmarch_fuzz_targets ${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${ARG_SEEDS}\n")
endfunction()
