/*
 * Marks declarations with default visibility, so a shared library exports them.
 */
#pragma once
#define SYSIO_API __attribute__((visibility("default")))
