/*
 * Keeps marked types and functions linkable from outside the shared library, even under
 * -fvisibility=hidden.
 */
#pragma once
#define PDFRENDER_API __attribute__((visibility("default")))
