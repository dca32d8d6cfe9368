#pragma once
// Marks the C functions a host finds by name in the module library. The library is linked
// with a version script as well, so nothing else leaves it whatever a component's visibility.
#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))
