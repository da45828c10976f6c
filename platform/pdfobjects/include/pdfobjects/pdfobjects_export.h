/*
 * Gives the marked classes and functions default visibility, so programs linking the library see
 * them.
 */
#pragma once
#define PDFOBJECTS_API __attribute__((visibility("default")))
