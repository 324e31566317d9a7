/* SPDX-License-Identifier: MIT */
/*
 * A second liborvano.so, built in C from the library's declarations alone,
 * as another vendor's would be: the tools must use it when it comes first
 * on the library search path, without a rebuild.
 */
#include "orvano.h"

VELK_RESULT VELK_Open(void)
{
	return VELK_RESULT_SUCCESS;
}
VELK_RESULT VELK_Close(void)
{
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	*count = 4242;
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	(void)buffer;
	(void)length;
	return VELK_RESULT_UNSUPPORTED;
}

VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	(void)selector;
	(void)latitude;
	(void)longitude;
	return VELK_RESULT_UNSUPPORTED;
}

VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	(void)text;
	(void)size;
	return VELK_RESULT_UNSUPPORTED;
}

VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	(void)count;
	(void)reset;
	return VELK_RESULT_UNSUPPORTED;
}

VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	(void)rssi;
	return VELK_RESULT_UNSUPPORTED;
}
