# SPDX-License-Identifier: MIT
SUMMARY = "Console tools for the Orvano radio framework"
DESCRIPTION = "tamrick (QoS events), sodrel (wake-up count), minvast (QoS \
status screen) and pellor (signal strength), which ask the device's \
framework through its client library, liborvano.so."
SECTION = "console/utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3cc5f2f9db390f5aff8091a975379e7f"

SRC_URI = "git://git.example.org/orvano-tools.git;protocol=https;branch=main"
SRCREV = "${AUTOREV}"
S = "${WORKDIR}/git"

# The device's framework library, liborvano.so, comes from the vendor's own
# recipe: put its name here. The tools are linked against it by name and
# its package becomes their run-time dependency through its shlibs.
DEPENDS = "orvano-framework"

inherit cmake ptest

EXTRA_OECMAKE = "-DORVANO_LIBRARY=${STAGING_LIBDIR}/liborvano.so"

# The recorder as a package of its own: an image adds it with
# IMAGE_INSTALL:append = " orvano-tools-recorder". Its library lies in a
# folder of its own, never on the loader's default search path; the page
# of the recording's format goes with it.
RECORDER_OECMAKE = "-DORVANO_INSTALL_RECORDER=ON"
EXTRA_OECMAKE += "${RECORDER_OECMAKE}"
PACKAGES =+ "${PN}-recorder"
FILES:${PN}-recorder = "${bindir}/orvano-record ${libdir}/orvano-recorder ${mandir}/man1/orvano-record.1 ${mandir}/man5/orvano-recording.5"
# An unversioned liborvano.so by design: the framework's own name.
INSANE_SKIP:${PN}-recorder += "dev-so"

# With ptest in DISTRO_FEATURES, ${PN}-ptest holds the suite under
# ${PTEST_PATH}: run-ptest runs the end-to-end table against the image's
# tools with a simulator of its own, kept in that folder so that it never
# shadows the framework's library. GoogleTest brings the unit tests along.
PTEST_OECMAKE = "-DORVANO_PTEST=ON"
EXTRA_OECMAKE += "${@bb.utils.contains('PTEST_ENABLED', '1', '${PTEST_OECMAKE}', '', d)}"
DEPENDS += "${@bb.utils.contains('PTEST_ENABLED', '1', 'googletest', '', d)}"
# The runner is Python's: subprocess, pty, select, threading and re.
RDEPENDS:${PN}-ptest += "python3-core python3-modules"
