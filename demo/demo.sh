#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs each tool against the simulator's default device.
# Usage: demo.sh TOOLS_DIR [LAUNCHER...]   (a launcher such as qemu-arm -L SYSROOT)
bin=$1
shift
launcher=$* # split again on purpose when used; empty on the host
samples=$("$(dirname "$0")/../.ci/samples") || exit 1

# show INPUT TOOL [ARGS...]: prints the command as an operator types it,
# with INPUT (a shell command, or nothing) piped into it, then runs it so.
show() {
	input=$1
	shift
	printf '\n$ %s%s\n' "${input:+$input | }" "$*"
	tool=$1
	shift
	# shellcheck disable=SC2086
	if [ -n "$input" ]; then
		eval "$input" | $launcher "$bin/$tool" "$@"
	else
		$launcher "$bin/$tool" "$@"
	fi
	printf '[exit status %d]\n' $?
}

# Each tool's sample runs (tools/NAME/samples), read on descriptor 3: the
# tools keep standard input. sodrel ends on its input, here a line two
# seconds on.
while read -r tool arguments <&3; do
	if [ "$tool" = sodrel ]; then input='(sleep 2; echo)'; else input=; fi
	# shellcheck disable=SC2086
	show "$input" "$tool" $arguments
done 3<<EOF
$samples
EOF
