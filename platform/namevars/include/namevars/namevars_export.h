/*
 * Keeps marked symbols visible outside a library built with hidden visibility.
 */
#pragma once
#define NAMEVARS_API __attribute__((visibility("default")))
