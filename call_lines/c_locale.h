// SPDX-License-Identifier: MIT
// The C locale for the conversions of the call-line language: a number is
// written and read with '.' for its decimal point, whatever locale the
// process has set. A client of the framework that calls
// setlocale(LC_ALL, "") under de_DE would otherwise have snprintf write
// 48,13743 into a line that no reader takes, and strtod stop at the '.' of
// the lines every reader is given. For the calling thread alone, and put
// back as it was: another thread of the client goes on in its own locale.
// Nothing is allocated: for "C", newlocale hands back the C library's own
// static C locale.
#pragma once

#include <locale.h>

class InCLocale {
public:
	// Should newlocale fail, uselocale(0) changes nothing: the locale stays.
	InCLocale() : previous(uselocale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)))) {}
	~InCLocale() { uselocale(previous); }
	InCLocale(const InCLocale &) = delete;
	InCLocale &operator=(const InCLocale &) = delete;

private:
	locale_t previous; // the thread's own, or LC_GLOBAL_LOCALE
};
