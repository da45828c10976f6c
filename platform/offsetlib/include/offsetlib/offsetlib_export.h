/*
 * Keeps marked symbols exported even under a build with hidden default visibility.
 */
#pragma once
#define OFFSETLIB_API __attribute__((visibility("default")))
