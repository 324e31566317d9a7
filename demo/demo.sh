#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs each tool against the simulator's default device.
# Usage: demo.sh TOOLS_DIR [LAUNCHER...]   (a launcher such as qemu-arm -L SYSROOT)
tools=$1
shift
launcher=$* # split again on purpose when used; empty on the host

# show TOOL [ARGS...]: prints the command as an operator types it, then runs it.
show() {
	printf '\n$ %s\n' "$*"
	tool=$1
	shift
	# shellcheck disable=SC2086
	$launcher "$tools/$tool" "$@"
	printf '[exit status %d]\n' $?
}

show tamrick -h
show tamrick
show tamrick -n
show tamrick -l
show minvast 0
show pellor
printf '\n$ (sleep 2; echo) | sodrel\n'
# shellcheck disable=SC2086
(sleep 2; echo) | $launcher "$tools/sodrel"
printf '[exit status %d]\n' $?
