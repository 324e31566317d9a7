/* SPDX-License-Identifier: MIT */
/* A user's program that takes the operator's locale, as a program that
 * prints for people does (setlocale(LC_ALL, "")), then asks the location
 * and prints it as that locale writes numbers. It stops, saying so, when
 * the locale it was given writes no decimal comma: run in the C locale, it
 * would show nothing. */
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "orvano.h"

int main(void)
{
	const char *locale = setlocale(LC_ALL, "");
	if (locale == NULL || strcmp(localeconv()->decimal_point, ",") != 0) {
		fprintf(stderr, "no locale with a decimal comma: %s\n", locale != NULL ? locale : "setlocale failed");
		return 2;
	}
	VELK_RESULT result = VELK_Open();
	if (result != VELK_RESULT_SUCCESS) {
		printf("open %d\n", (int)result);
		return 1;
	}
	double latitude = 0.0, longitude = 0.0;
	result = VELK_GetLocation(NULL, &latitude, &longitude);
	printf("%d %.5f %.5f\n", (int)result, latitude, longitude);
	VELK_Close();
	return 0;
}
