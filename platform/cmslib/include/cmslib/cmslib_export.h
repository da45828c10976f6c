/*
 * Gives marked classes and functions default visibility, so other modules can link them.
 */
#pragma once
#define CMSLIB_API __attribute__((visibility("default")))
