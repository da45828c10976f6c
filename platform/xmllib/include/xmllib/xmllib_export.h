/*
 * Gives the library's public classes and functions default symbol visibility.
 */
#pragma once
#define XMLLIB_API __attribute__((visibility("default")))
