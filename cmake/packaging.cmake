# SPDX-License-Identifier: MIT
# A .deb of the four tools and their manual pages. The framework library
# belongs to the device, not to a package, so it is no dependency; the
# simulator is not in the package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvano-tools)
set(CPACK_PACKAGE_VENDOR "Orvano tools team")
set(CPACK_PACKAGE_CONTACT "Orvano tools team <tools@orvano.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console tools for the Orvano radio framework: tamrick, sodrel, minvast, pellor")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# glibc 2.34 and later: the tools start through __libc_start_main@GLIBC_2.34.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_STRIP_FILES ON)

if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_C_COMPILER MATCHES "gnueabihf")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
  endif()
endif()

include(CPack)
