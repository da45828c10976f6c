/*
 * Keeps marked symbols exported even under a hidden default visibility.
 */
#pragma once
#define SYSLIB_API __attribute__((visibility("default")))
