/*
 * Keeps a marked symbol visible in builds that hide symbols by default.
 */
#pragma once
#define XMPTOOLKIT_API __attribute__((visibility("default")))
