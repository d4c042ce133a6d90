#pragma once

#include "device/uAdapters.h"

// An adapter of a test's own: its name, address and subnet prefix, and the system's index.
inline TAdapter Adapter(const QString& name, const QString& address, int prefixLength,
                        int index = 0)
{
    return {name, QHostAddress(address), prefixLength, index};
}
