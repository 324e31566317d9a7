# SPDX-License-Identifier: MIT
# Debian's cross compiler for ORVANO_TARGET_TRIPLE, set by the file that
# includes this one. Target programs, tests included, run through qemu-arm
# with the target's libraries, since binfmt is not registered here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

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
