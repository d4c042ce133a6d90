// dovrel-icon: draws the program's icon at each size it is shown at and writes the PNGs, the
// Windows icon file with all of them, and the 128-pixel PNG of the Linux archive. Small sizes are
// drawn on the pixel grid rather than scaled down, so that every line there is one whole pixel.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

const QList<int> PngSizes = {16, 20, 22, 24, 32, 40, 48, 64, 128, 256};
// What Windows asks an icon file for: the title bar, Explorer's views and the taskbar at each
// display scale.
const QList<int> IcoSizes = {16, 20, 24, 32, 40, 48, 64, 128, 256};

const QColor Navy(0x17, 0x33, 0x57);
const QColor Frame(0x8E, 0xA6, 0xC0);
const QColor Bars(0x4F, 0xA8, 0xE8);
const QColor Wave(0xF5, 0xC2, 0x2B);
const QColor Antenna(0xFF, 0xFF, 0xFF);

double Wave01(double x)
{
    // One and a half periods across the face, rising first, as on the device's own display.
    return std::sin(x * 3.0 * M_PI);
}

// 16 to 22 pixels: every element placed on whole pixels, the wave one pixel thick, the bars
// below it rather than behind it, and the radio sign a dot with one arc.
void DrawSmall(QPainter& painter, int size)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int last = size - 1;
    // The frame's corners are left out, which rounds them at this size.
    painter.fillRect(1, 0, size - 2, size, Frame);
    painter.fillRect(0, 1, size, size - 2, Frame);
    painter.fillRect(1, 1, size - 2, size - 2, Navy);
    const int floor = size - 3;
    const QList<int> heights = size >= 20 ? QList<int>{3, 5, 7, 5} : QList<int>{3, 4, 5};
    int x = 2;
    for (const int height : heights) {
        painter.fillRect(x, floor - height + 1, 2, height, Bars);
        x += 3;
    }
    const double middle = size * 0.28;
    const double amplitude = size >= 20 ? 2.5 : 2.0;
    painter.setPen(Wave);
    int previous = -1;
    for (int px = 2; px <= last - 2; ++px) {
        const int y = int(std::lround(middle - amplitude * Wave01(double(px - 2) / (last - 4))));
        // A step of more than one pixel is filled in, so that the line has no gap.
        if (previous >= 0 && std::abs(y - previous) > 1)
            painter.drawLine(px, previous + (y > previous ? 1 : -1), px, y);
        else
            painter.drawPoint(px, y);
        previous = y;
    }
    const int dot = last - 3;
    painter.fillRect(dot, floor - 1, 2, 2, Antenna);
    painter.fillRect(dot, floor - 4, 2, 1, Antenna);
    painter.fillRect(dot - 1, floor - 3, 1, 1, Antenna);
    painter.fillRect(dot + 2, floor - 3, 1, 1, Antenna);
}

// 24 pixels and more: the same picture with its strokes, gaps and number of bars and arcs chosen
// for the size, and its edges on whole pixels.
void DrawLarge(QPainter& painter, int size)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double s = size;
    const double frameWidth = std::max(1.0, std::round(s / 48.0));
    const double radius = std::round(s * 0.14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Frame);
    painter.drawRoundedRect(QRectF(0, 0, s, s), radius, radius);
    painter.setBrush(Navy);
    painter.drawRoundedRect(QRectF(frameWidth, frameWidth, s - 2 * frameWidth, s - 2 * frameWidth),
                            radius - frameWidth, radius - frameWidth);

    const double floor = std::round(s * 0.84);
    const QList<double> heights =
        size >= 48 ? QList<double>{0.16, 0.25, 0.36, 0.29} : QList<double>{0.18, 0.27, 0.36};
    const double gap = std::max(1.0, std::round(s * 0.035));
    const double left = std::round(s * 0.13);
    const double barsRight = s * 0.56;
    const double barWidth =
        std::max(2.0, std::floor((barsRight - left - gap * (heights.size() - 1)) / heights.size()));
    double x = left;
    painter.setBrush(Bars);
    for (const double height : heights) {
        const double top = std::round(floor - s * height);
        painter.drawRect(QRectF(x, top, barWidth, floor - top));
        x += barWidth + gap;
    }

    const double wavePen = std::max(2.0, std::round(s / 14.0));
    painter.setPen(QPen(Wave, wavePen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double waveLeft = s * 0.14;
    const double waveRight = s * 0.86;
    const double middle = s * 0.28;
    const double amplitude = s * 0.11;
    QPainterPath wave;
    const int steps = std::max(24, size);
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const QPointF point(waveLeft + t * (waveRight - waveLeft), middle - amplitude * Wave01(t));
        if (i == 0)
            wave.moveTo(point);
        else
            wave.lineTo(point);
    }
    painter.drawPath(wave);

    // The radio sign: a dot on a short mast and arcs above it, fewer where they would merge.
    const double stroke = std::max(1.5, s / 28.0);
    const double arcStep = std::max(stroke * 2.2, s * 0.07);
    const QPointF centre(std::round(s * 0.76), std::round(s * 0.74));
    painter.setPen(QPen(Antenna, stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(centre, QPointF(centre.x(), floor));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Antenna);
    painter.drawEllipse(centre, stroke * 1.1, stroke * 1.1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Antenna, stroke, Qt::SolidLine, Qt::RoundCap));
    const int arcs = size >= 128 ? 3 : size >= 32 ? 2 : 1;
    for (int arc = 1; arc <= arcs; ++arc) {
        const double r = arc * arcStep + stroke * 0.4;
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 50 * 16, 80 * 16);
    }
}

QImage Draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (size < 24)
        DrawSmall(painter, size);
    else
        DrawLarge(painter, size);
    painter.end();
    return image;
}

void Put16(QByteArray& bytes, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&le), 2);
}

void Put32(QByteArray& bytes, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&le), 4);
}

// An image as an icon file holds it: below 256 pixels a 32-bit bitmap with its mask, which every
// Windows reads; at 256 a PNG, as Windows expects there.
QByteArray IconImage(const QImage& image)
{
    if (image.width() >= 256) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
    const int size = image.width();
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray bitmap;
    Put32(bitmap, 40);
    Put32(bitmap, quint32(size));
    Put32(bitmap, quint32(2 * size));
    Put16(bitmap, 1);
    Put16(bitmap, 32);
    Put32(bitmap, 0);
    Put32(bitmap, quint32(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i)
        Put32(bitmap, 0);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = size - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < size; ++x)
            Put32(bitmap, line[x]);
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(argb.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        bitmap += row;
    }
    return bitmap;
}

QByteArray IconFile(const QList<QImage>& images)
{
    QByteArray header;
    Put16(header, 0);
    Put16(header, 1);
    Put16(header, quint16(images.size()));
    QByteArray data;
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const QImage& image : images) {
        const QByteArray bytes = IconImage(image);
        header.append(char(image.width() >= 256 ? 0 : image.width()));
        header.append(char(image.height() >= 256 ? 0 : image.height()));
        header.append('\0');
        header.append('\0');
        Put16(header, 1);
        Put16(header, 32);
        Put32(header, quint32(bytes.size()));
        Put32(header, offset);
        offset += quint32(bytes.size());
        data += bytes;
    }
    return header + data;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "dovrel-icon: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dovrel-icon PACKAGING_FOLDER\n");
        return 2;
    }
    const QGuiApplication application(argc, argv);
    const QDir packaging(QString::fromLocal8Bit(argv[1]));
    if (!packaging.mkpath(QStringLiteral("icons")))
        return 1;
    bool written = true;
    for (const int size : PngSizes) {
        const QString path = packaging.filePath(QStringLiteral("icons/dovrel-%1.png").arg(size));
        written = Draw(size).save(path) && written;
    }
    written = Draw(128).save(packaging.filePath(QStringLiteral("dovrel.png"))) && written;
    QList<QImage> images;
    for (const int size : IcoSizes)
        images.append(Draw(size));
    written = Write(packaging.filePath(QStringLiteral("windows/dovrel.ico")), IconFile(images)) &&
              written;
    return written ? 0 : 1;
}
