// The Windows API as the worker uses it: without the min/max macros, which clash with the
// standard library, and without the rarely used parts of <windows.h>.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
