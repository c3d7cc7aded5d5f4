# The assembler front end and its back ends as one static library. Included
# by modules/assembler/CMakeLists.txt and by the native build-time tools of a
# cross build (tools/hosttools), so that both compile the same sources.
set(_asm_dir "${CMAKE_CURRENT_LIST_DIR}")
add_library(nkasm_frontend STATIC
  "${_asm_dir}/asmtext.cpp"
  "${_asm_dir}/asmpass1.cpp"
  "${_asm_dir}/asmmacro.cpp"
  "${_asm_dir}/asmexpr.cpp"
  "${_asm_dir}/asmpass2.cpp"
  "${_asm_dir}/asmrun.cpp"
  "${_asm_dir}/asmz80.cpp"
  "${_asm_dir}/asmz80_table.cpp"
  "${_asm_dir}/asmmcs51.cpp"
  "${_asm_dir}/asmtms9995.cpp"
  "${_asm_dir}/asm6502.cpp"
  "${_asm_dir}/asmkind.cpp")
target_include_directories(nkasm_frontend PUBLIC "${_asm_dir}")
target_link_libraries(nkasm_frontend PUBLIC nkmod_abi)
unset(_asm_dir)
