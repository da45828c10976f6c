/*
 * Keeps marked symbols visible outside a library built with hidden visibility.
 */
#pragma once
#define TIVANECORE_API __attribute__((visibility("default")))
