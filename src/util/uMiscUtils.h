#pragma once

#include <QByteArray>
#include <QString>

#include <array>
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

// The six bytes of a MAC text: six groups of two hexadecimal digits joined by "-" or by ":", or
// twelve hexadecimal digits, in either case. Nothing for any other text.
std::optional<QByteArray> ParseMAC(const QString& text);
// The forms ParseMAC takes, as the operator is told them.
inline const QString MACFormsText =
    QStringLiteral("A MAC address is six pairs of hexadecimal digits joined by \"-\" or \":\" "
                   "(02-00-5E-D0-10-33 or 02:00:5E:D0:10:33), or the twelve digits alone "
                   "(02005ED01033).");
// Six upper-case digit pairs joined by separator.
QString MACText(const QByteArray& mac, QChar separator);

// Compares by character code with the letters a to z taken as A to Z; a text that begins the
// other comes first. Below zero, zero or above zero.
int CompareText(const QString& text1, const QString& text2);

// The text on one line: a message box's line breaks, and the blanks around them, become one blank,
// for a terminal or a file that wraps by itself.
QString OneLine(QString text);

// The four bytes of a dotted address, first part first: the low eight bits of each part's
// reading, 0 for a part that cannot be read.
std::array<quint8, 4> IPAddressBytes(const QString& text);
// The address as sockets and programs take it: "192.168.001.010" is "192.168.1.10", where a
// program of its own would read "010" as octal.
QString DottedDecimalIP(const QString& text);

// Sends at most extraAttempts + 1 ICMP echo requests to the address, one after the other, each
// waiting up to timeoutMs. The round trip in ms (0 or more) of the first reply; -1 when none
// came; -2 for a text that IsValidIP rejects (nothing sent); -3 for an ICMP error answer or an
// echo that could not be carried out.
qint32 PingIP(const QString& address, int timeoutMs, int extraAttempts);
