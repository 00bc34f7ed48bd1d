# Cross-builds for Windows x64 with Debian's mingw-w64 (the POSIX threading
# flavour, whose libstdc++ has std::thread and std::mutex). Programs built
# here run on this machine under Wine: CTest and test discovery go through
# wine-run.sh, which keeps a Wine prefix of its own inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENRAKE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENRAKE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENRAKE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENRAKE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMENRAKE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into every program, so a test runs
# with no compiler runtime DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(LUMENRAKE_WINE64 NAMES wine64 HINTS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
if(LUMENRAKE_WINE64)
  set(LUMENRAKE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${LUMENRAKE_WINE64}
      ${LUMENRAKE_WINE_PREFIX})
endif()
