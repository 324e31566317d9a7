// SPDX-License-Identifier: MIT
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <span>

// Prints an event fetched into buffer, whose reported length the framework
// may have set beyond the buffer's size: the Length line shows what was
// reported, the dump shows no byte past the buffer. It stops at the first
// write to out that fails.
void dumpEvent(std::span<const uint8_t> buffer, uint32_t length, FILE *out);
