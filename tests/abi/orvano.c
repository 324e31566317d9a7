/* SPDX-License-Identifier: MIT */
/*
 * The framework's operations as orvano.h declares them, each defined and
 * doing nothing: what its debug information says is the framework's ABI.
 * regenerate writes it into orvano-64.abi and orvano-32.abi; the suite
 * builds it again and holds it, and every stand-in library, to them.
 */
#include "orvano.h"

VELK_RESULT VELK_Open(void) { return VELK_RESULT_SUCCESS; }
VELK_RESULT VELK_Close(void) { return VELK_RESULT_SUCCESS; }

VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	(void)count;
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	(void)buffer;
	(void)length;
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	(void)selector;
	(void)latitude;
	(void)longitude;
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	(void)text;
	(void)size;
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	(void)count;
	(void)reset;
	return VELK_RESULT_SUCCESS;
}

VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	(void)rssi;
	return VELK_RESULT_SUCCESS;
}
