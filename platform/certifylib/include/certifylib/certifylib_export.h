/*
 * Marks declarations for export, even when the build hides symbols by default.
 */
#pragma once
#define QORCERTIFY_API __attribute__((visibility("default")))
