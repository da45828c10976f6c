/*
 * Gives marked declarations default symbol visibility, so other binaries can link them.
 */
#pragma once
#define SETOPLIB_API __attribute__((visibility("default")))
