/*
 * Marks declarations as exported even when the library hides symbols by default.
 */
#pragma once
#define MIDDLEWARE_API __attribute__((visibility("default")))
