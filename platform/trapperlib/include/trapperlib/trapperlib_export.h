/*
 * Keeps marked symbols exported from the shared library even under -fvisibility=hidden.
 */
#pragma once
#define TRAPPERLIB_API __attribute__((visibility("default")))
