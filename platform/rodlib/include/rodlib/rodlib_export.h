/*
 * Keeps marked classes exported even when the build hides symbols by default.
 */
#pragma once
#define RODLIB_API __attribute__((visibility("default")))
