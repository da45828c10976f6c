/*
 * Keeps symbols marked with the macro visible outside the shared library.
 */
#pragma once
#define GEOMAPLIB_API __attribute__((visibility("default")))
