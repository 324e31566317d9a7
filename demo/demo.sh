#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs each tool against the simulator's default device.
# Usage: demo.sh TOOLS_DIR [LAUNCHER...]   (a launcher such as qemu-arm -L SYSROOT)
bin=$1
shift
launcher=$* # split again on purpose when used; empty on the host
tools=$("$(dirname "$0")/../.ci/tools") || exit 1

# show TOOL [ARGS...]: prints the command as an operator types it, then runs it.
show() {
	printf '\n$ %s\n' "$*"
	tool=$1
	shift
	# shellcheck disable=SC2086
	$launcher "$bin/$tool" "$@"
	printf '[exit status %d]\n' $?
}

for tool in $tools; do
	case $tool in
	tamrick)
		show tamrick -h
		show tamrick
		show tamrick -n
		show tamrick -l
		;;
	minvast) show minvast 0 ;;
	pellor) show pellor ;;
	sodrel)
		printf '\n$ (sleep 2; echo) | sodrel\n'
		# shellcheck disable=SC2086
		(sleep 2; echo) | $launcher "$bin/sodrel"
		printf '[exit status %d]\n' $?
		;;
	*)
		echo "demo.sh: no demo of $tool: add one here" >&2
		exit 1
		;;
	esac
done
