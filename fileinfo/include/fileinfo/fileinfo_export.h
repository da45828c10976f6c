/*
 * Keeps marked classes linkable from outside the shared library, even under `-fvisibility=hidden`.
 */
#pragma once
#define FILEINFO_API __attribute__((visibility("default")))
