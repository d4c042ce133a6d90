#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Contents no transfer can pass by luck; a seeded generator gives the same bytes again.
inline QByteArray RandomBytes(qsizetype size,
                              QRandomGenerator& random = *QRandomGenerator::global())
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}
