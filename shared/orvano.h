/* SPDX-License-Identifier: MIT */
/*
 * The framework client library, liborvano.so, as the tools call it.
 *
 * The device's own library is closed; these declarations are its ABI and
 * must stay C so that it can replace our simulator without a rebuild.
 */
#ifndef ORVANO_H
#define ORVANO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 is success, anything else a failure; result_names.h gives the names'
   texts. A framework may answer with codes outside this set. */
typedef int32_t VELK_RESULT;

enum {
	VELK_RESULT_SUCCESS = 0,
	VELK_RESULT_ERROR = 1,
	VELK_RESULT_BUFFERSIZE = 2,
	VELK_RESULT_TIMEOUT = 3,
	VELK_RESULT_INVALID = 4,
	VELK_RESULT_UNSUPPORTED = 5,
	VELK_RESULT_BADMODE = 6,
	VELK_RESULT_BROKENPIPE = 7,
	VELK_RESULT_PRIV = 8,
	VELK_RESULT_NOTAVAILABLE = 9,
	VELK_RESULT_MEMORY = 10,
	VELK_RESULT_NO_SERVER = 11,
	VELK_RESULT_NO_CONNECTION = 12,
	VELK_RESULT_INVALID_SERVER = 13
};

VELK_RESULT VELK_Open(void);
VELK_RESULT VELK_Close(void);
VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count);
/* length: in, the capacity of buffer; out, the event's length. */
VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length);
/* selector: always null from the tools. */
VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude);
/* size: in, the capacity of text. */
VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size);
/* reset: 0 or 1; 1 asks the framework to reset the count. */
VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset);
VELK_RESULT VELK_Pellor(int16_t *rssi);

#ifdef __cplusplus
}
#endif

#endif
