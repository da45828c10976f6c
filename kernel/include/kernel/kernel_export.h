// Export macro of kernellib. Everything else is hidden.
#pragma once
#define KERNEL_API __attribute__((visibility("default")))
