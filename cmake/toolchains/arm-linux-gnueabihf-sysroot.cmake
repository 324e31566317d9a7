# SPDX-License-Identifier: MIT
# 32-bit ARMv7, hard float, built against a device's own root, given as
# ORVANO_SYSROOT (a cache variable or the environment): say, an older
# Debian's, whose C library is older than the build machine's. Debian's
# cross compiler would search its own /usr/arm-linux-gnueabihf (the build
# machine's C library) before any sysroot, so the C headers, start files
# and libraries are taken from the sysroot alone; only the compiler's own
# headers, C++ ones included, stay. The tools then need no symbol version
# newer than the sysroot's C library offers. The sysroot's paths go into the
# cached compiler flags: another sysroot needs a build folder of its own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ORVANO_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ORVANO_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANO_TARGET_TRIPLE}-g++)

if(NOT ORVANO_SYSROOT)
  set(ORVANO_SYSROOT "$ENV{ORVANO_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${ORVANO_SYSROOT}/usr/include/${ORVANO_TARGET_TRIPLE}")
  message(FATAL_ERROR "ORVANO_SYSROOT must name an armhf root with the C library's headers (libc6-dev): '${ORVANO_SYSROOT}'")
endif()
set(ORVANO_SYSROOT "${ORVANO_SYSROOT}" CACHE PATH "The device's root the tools are built against")
# The compiler checks read this file again in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANO_SYSROOT)
set(CMAKE_SYSROOT "${ORVANO_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${ORVANO_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(cxx_include /usr/${ORVANO_TARGET_TRIPLE}/include/c++/${gcc_version})
set(c_include "-isystem ${gcc_include} -isystem ${gcc_include}-fixed -isystem ${ORVANO_SYSROOT}/usr/include/${ORVANO_TARGET_TRIPLE} -isystem ${ORVANO_SYSROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "-nostdinc ${c_include}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${cxx_include} -isystem ${cxx_include}/${ORVANO_TARGET_TRIPLE} -isystem ${cxx_include}/backward ${c_include}")
set(libraries "-B${ORVANO_SYSROOT}/usr/lib/${ORVANO_TARGET_TRIPLE} -L${ORVANO_SYSROOT}/usr/lib/${ORVANO_TARGET_TRIPLE} -L${ORVANO_SYSROOT}/lib/${ORVANO_TARGET_TRIPLE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${libraries}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${libraries}")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${ORVANO_SYSROOT}")
