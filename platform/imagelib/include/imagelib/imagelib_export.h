/*
 * Keeps marked symbols exported even when a build hides the rest.
 */
#pragma once
#define IMAGELIB_API __attribute__((visibility("default")))
