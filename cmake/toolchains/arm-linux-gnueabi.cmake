# SPDX-License-Identifier: MIT
# 32-bit ARMv5, soft float (Debian armel).
set(ORVANO_TARGET_TRIPLE arm-linux-gnueabi)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
