/*
 * Marks the library's public symbols as visible outside its shared object.
 */
#pragma once
#define CURVEFIT_API __attribute__((visibility("default")))
