/*
 * Defines the marker that keeps the library's public symbols visible to its users.
 */
#pragma once
#define BASETYPES_API __attribute__((visibility("default")))
