/*
 * Gives marked classes and functions default symbol visibility, for use outside the library.
 */
#pragma once
#define STEPREPEAT_API __attribute__((visibility("default")))
