/*
 * Marks the font library's public symbols as visible outside its shared object.
 */
#pragma once
#define FONTLIB_API __attribute__((visibility("default")))
