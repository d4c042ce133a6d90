#include "util/uIcmpEcho.h"

TEchoResult IcmpEcho(const QString&, int)
{
    return {};
}
