#include "util/uIcmpEcho.h"

#include <QHostAddress>

TEchoResult IcmpEchoTo(const QHostAddress&, int)
{
    return {};
}

TEchoResult IcmpEchoBy(TEchoWay, const QHostAddress&, int)
{
    return {};
}
