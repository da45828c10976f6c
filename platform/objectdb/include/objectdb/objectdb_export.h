/*
 * Keeps marked classes and functions linkable from outside even under hidden default visibility.
 */
#pragma once
#define QORDB_API __attribute__((visibility("default")))
