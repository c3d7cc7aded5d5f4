# The assembler that the build runs to assemble the shipped demo programs:
#   NUVOK_ASM_TOOL         the program to run
#   NUVOK_ASM_TOOL_TARGET  the target that makes it (a dependency of its users)
# A native build runs its own target nkasm. A cross build (Windows) cannot run
# what it compiles, so it configures and builds tools/hosttools with the
# build machine's compiler in <build>/host-tools, as one step of the build
# that always runs (it is up to date after the first time).
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(_host_tools "${CMAKE_BINARY_DIR}/host-tools")
  set(_jobs "$ENV{NUVOK_JOBS}")
  if(NOT _jobs)
    set(_jobs 2)
  endif()
  set(_args -DCMAKE_BUILD_TYPE=Release)
  # ccache, when the outer build uses it.
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND _args "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}"
                      "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}")
  endif()
  ExternalProject_Add(nuvok_host_tools
    SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools/hosttools"
    BINARY_DIR "${_host_tools}"
    CMAKE_ARGS ${_args}
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${_host_tools}" --target nkasm --parallel ${_jobs}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${_host_tools}/nkasm"
    USES_TERMINAL_BUILD ON)
  set(NUVOK_ASM_TOOL "${_host_tools}/nkasm")
  set(NUVOK_ASM_TOOL_TARGET nuvok_host_tools)
  unset(_host_tools)
  unset(_jobs)
  unset(_args)
else()
  set(NUVOK_ASM_TOOL "$<TARGET_FILE:nkasm>")
  set(NUVOK_ASM_TOOL_TARGET nkasm)
endif()
