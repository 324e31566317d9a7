# SPDX-License-Identifier: MIT
# 32-bit ARMv7, hard float (Debian armhf).
set(ORVANO_TARGET_TRIPLE arm-linux-gnueabihf)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
