/*
 * Marks symbols to stay visible outside the shared library that defines them.
 */
#pragma once
#define SCREENINGDB_API __attribute__((visibility("default")))
