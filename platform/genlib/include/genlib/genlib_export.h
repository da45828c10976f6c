/*
 * Exports marked declarations from the shared library, even under -fvisibility=hidden.
 */
#pragma once
#define GENLIB_API __attribute__((visibility("default")))
