// SPDX-License-Identifier: MIT
// Result-code naming over any 32-bit value: 0 to 13 are named from the
// table, everything else, negative codes included, is unknown.
#include <stdint.h>
#include <string.h>

#include <string_view>

#include "fuzz_check.h"
#include "result_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < sizeof(VELK_RESULT))
		return 0;
	VELK_RESULT code = 0;
	memcpy(&code, data, sizeof code);
	std::string_view name = VELK_ERROR(code);
	if (code >= 0 && code <= 13)
		FUZZ_CHECK(name == resultNames[static_cast<size_t>(code)]);
	else
		FUZZ_CHECK(name == "VELK_RESULT_UNKNOWN");
	FUZZ_CHECK(name.starts_with("VELK_RESULT_"));
	return 0;
}
