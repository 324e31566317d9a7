################################################################################
#
# orvano-tools
#
################################################################################
# SPDX-License-Identifier: MIT

ORVANO_TOOLS_VERSION = 1.0.0
ORVANO_TOOLS_SITE = https://git.example.org/orvano-tools.git
ORVANO_TOOLS_SITE_METHOD = git
ORVANO_TOOLS_LICENSE = MIT
ORVANO_TOOLS_LICENSE_FILES = LICENSE
# The device's framework library, liborvano.so, comes from the vendor's own
# package: put its name here.
ORVANO_TOOLS_DEPENDENCIES = orvano-framework
ORVANO_TOOLS_CONF_OPTS = -DORVANO_LIBRARY=$(STAGING_DIR)/usr/lib/liborvano.so
ORVANO_TOOLS_RECORDER_CONF_OPTS = -DORVANO_INSTALL_RECORDER=ON

ifeq ($(BR2_PACKAGE_ORVANO_TOOLS_RECORDER),y)
ORVANO_TOOLS_CONF_OPTS += $(ORVANO_TOOLS_RECORDER_CONF_OPTS)
endif

$(eval $(cmake-package))
