/*
 * Keeps marked symbols exported when a library hides symbols by default.
 */
#pragma once
#define ADT_API __attribute__((visibility("default")))
