#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes that the text's pairs of hexadecimal digits stand for; a last unpaired character is
// ignored, and a pair that is no hexadecimal number turns the result into one zero byte per pair.
QByteArray HexToBytes(const QString& text);
// Two upper-case hexadecimal digits per byte, no separator.
QString BytesToHex(const QByteArray& bytes);

// True for a dotted IPv4 address: 7 to 15 characters, no space, four parts each read by
// ReadAddressPart with a value from 0 to 255.
bool IsValidIP(const QString& text);
// One part of a dotted address: decimal with an optional sign ("010" is ten), or hexadecimal
// after "$", "x", "X", "0x" or "0X". Nothing when the part is anything else or beyond 32 bits.
std::optional<qint32> ReadAddressPart(const QString& part);

// Compares by character code with the letters a to z taken as A to Z; a text that begins the
// other comes first. Below zero, zero or above zero.
int CompareText(const QString& text1, const QString& text2);
