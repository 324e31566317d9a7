# SPDX-License-Identifier: MIT
# Debian's cross compiler for ORVANO_TARGET_TRIPLE, set by the file that
# includes this one. Target programs, tests included, run through qemu-arm
# with the target's libraries, since binfmt is not registered here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

# Debian's cross compiler searches its own /usr/<triple> (the build
# machine's C library) before any sysroot: given one, a build here would
# link the wrong C library without a word.
if(CMAKE_SYSROOT)
  message(FATAL_ERROR "A sysroot was given (CMAKE_SYSROOT): build against a device's root with cmake/toolchains/arm-linux-gnueabihf-sysroot.cmake and -DORVANO_SYSROOT=ROOT")
endif()

find_program(ORVANO_CROSS_CXX ${ORVANO_TARGET_TRIPLE}-g++)
find_program(ORVANO_QEMU_ARM qemu-arm)
if(NOT ORVANO_CROSS_CXX OR NOT ORVANO_QEMU_ARM)
  message(FATAL_ERROR "Building for ${ORVANO_TARGET_TRIPLE} needs its cross compiler and qemu-arm: apt-get install g++-${ORVANO_TARGET_TRIPLE} qemu-user")
endif()

set(CMAKE_C_COMPILER ${ORVANO_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANO_TARGET_TRIPLE}-g++)

set(ORVANO_SYSROOT /usr/${ORVANO_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH "${ORVANO_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${ORVANO_SYSROOT}")

# Debian's GoogleTest sources are the host's, built here for the target.
set(ORVANO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built for the target")
