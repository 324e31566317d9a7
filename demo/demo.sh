#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs each tool against the simulator's default device.
# Usage: demo.sh TOOLS_DIR [LAUNCHER...]   (a launcher such as qemu-arm -L SYSROOT)
bin=$1
shift
launcher=$* # split again on purpose when used; empty on the host
samples=$("$(dirname "$0")/../.ci/samples") || exit 1

# show TOOL [ARGS...]: prints the command as an operator types it, then runs it.
show() {
	printf '\n$ %s\n' "$*"
	tool=$1
	shift
	# shellcheck disable=SC2086
	$launcher "$bin/$tool" "$@"
	printf '[exit status %d]\n' $?
}

# Each tool's sample runs (tools/NAME/samples), read on descriptor 3: the
# tools keep standard input. sodrel ends on its input, here a line two
# seconds on.
while read -r tool arguments <&3; do
	if [ "$tool" = sodrel ]; then
		printf '\n$ (sleep 2; echo) | %s\n' "$tool${arguments:+ $arguments}"
		# shellcheck disable=SC2086
		(sleep 2; echo) | $launcher "$bin/$tool" $arguments
		printf '[exit status %d]\n' $?
	else
		# shellcheck disable=SC2086
		show "$tool" $arguments
	fi
done 3<<EOF
$samples
EOF
