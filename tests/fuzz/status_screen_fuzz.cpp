// SPDX-License-Identifier: MIT
// The status screen over any buffer, with or without a NUL: it prints the
// text up to its first NUL, or all 4500 bytes and none past them.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "fuzz_check.h"
#include "minvast/status_screen.h"

namespace {

// Exactly the tool's 4500 bytes, so that ASan sees any read past them.
std::array<char, 4500> statusText;
char printed[8192];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A short input is a text that fills the buffer by repeating: most
	// runs then have no NUL within the 4500 bytes at all.
	if (size == 0)
		return 0;
	for (size_t i = 0; i < statusText.size(); ++i)
		statusText[i] = static_cast<char>(data[i % size]);

	FILE *out = fmemopen(printed, sizeof printed, "w");
	printStatusScreen(statusText, out);
	fflush(out);
	auto printedSize = static_cast<size_t>(ftell(out));
	fclose(out);

	const char *nul = std::find(statusText.begin(), statusText.end(), '\0');
	auto expected = static_cast<size_t>(nul - statusText.begin());
	FUZZ_CHECK(printedSize == expected);
	FUZZ_CHECK(memcmp(printed, statusText.data(), expected) == 0);
	return 0;
}
