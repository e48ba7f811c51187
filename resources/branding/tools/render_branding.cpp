// Renders vector icons to images, so that the programs need no SVG support at run time.
//
// usage: render_branding <svg source folder> <png output folder> <ico output folder>
//   Development use (render-branding.sh, after editing an SVG source): the committed 512 x 512
//   tool icons (PNG) and Windows icon files.
// usage: render_branding --png <svg file> <size> <output.png>
//   Build use: one icon at size x size into output.png, and at twice the size into
//   output@2x.png beside it (Qt picks the @2x file on high-density screens).

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

const char *const Tools[] = { "image-resize", "zuv-evir", "layer-export" };
const int IconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };

QImage render(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

// One icon image as a 32-bit BMP entry: BITMAPINFOHEADER (height doubled for the mask), BGRA
// rows bottom-up, then the 1-bit AND mask (all zero: transparency comes from alpha).
QByteArray bmpEntry(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const int maskStride = ((size + 31) / 32) * 4;
    out << quint32(40) << qint32(size) << qint32(size * 2) << quint16(1) << quint16(32)
        << quint32(0) << quint32(size * size * 4 + maskStride * size) << qint32(0) << qint32(0)
        << quint32(0) << quint32(0);
    for (int y = size - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x])) << quint8(qAlpha(line[x]));
    }
    for (int i = 0; i < maskStride * size; ++i)
        out << quint8(0);
    return data;
}

QByteArray pngEntry(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// ICO container: 16, 24, 32, 48, 64 and 128 as BMP, 256 as PNG, all 32 bits per pixel.
QByteArray icoFile(QSvgRenderer &renderer)
{
    QList<QByteArray> entries;
    for (int size : IconSizes) {
        const QImage image = render(renderer, size);
        entries << (size >= 256 ? pngEntry(image) : bmpEntry(image));
    }
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const int count = int(entries.size());
    out << quint16(0) << quint16(1) << quint16(count);
    quint32 offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const int size = IconSizes[i];
        out << quint8(size >= 256 ? 0 : size) << quint8(size >= 256 ? 0 : size) << quint8(0) << quint8(0)
            << quint16(1) << quint16(32) << quint32(entries[i].size()) << offset;
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        out.writeRawData(entry.constData(), int(entry.size()));
    return data;
}

} // namespace

// One icon at 1x and 2x for the build (see the usage above).
int renderPngPair(const QStringList &args)
{
    QSvgRenderer renderer(args[2]);
    bool sizeOk = false;
    const int size = args[3].toInt(&sizeOk);
    if (!renderer.isValid() || !sizeOk || size <= 0) {
        std::fprintf(stderr, "cannot read the source %s or the size %s\n", qPrintable(args[2]), qPrintable(args[3]));
        return 1;
    }
    QString output = args[4];
    const QString stem = output.endsWith(QLatin1String(".png")) ? output.chopped(4) : output;
    const struct { int scale; QString path; } images[] = {
        { 1, output }, { 2, stem + QStringLiteral("@2x.png") },
    };
    for (const auto &image : images) {
        if (!render(renderer, size * image.scale).save(image.path, "PNG", 9)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(image.path));
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--png"))
        return renderPngPair(args);
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: render_branding <svg folder> <png folder> <ico folder>\n"
                             "       render_branding --png <svg file> <size> <output.png>\n");
        return 2;
    }
    const QDir sources(args[1]), pngs(args[2]), icos(args[3]);
    for (const char *tool : Tools) {
        const QString name = QString::fromLatin1(tool);
        QSvgRenderer renderer(sources.filePath(name + QStringLiteral("-tool-icon.svg")));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "cannot read the source of %s\n", tool);
            return 1;
        }
        if (!render(renderer, 512).save(pngs.filePath(name + QStringLiteral("-tool-icon.png")), "PNG", 9)) {
            std::fprintf(stderr, "cannot write the PNG of %s\n", tool);
            return 1;
        }
        QFile ico(icos.filePath(name + QStringLiteral("-tool.ico")));
        if (!ico.open(QIODevice::WriteOnly) || ico.write(icoFile(renderer)) < 0) {
            std::fprintf(stderr, "cannot write the icon file of %s\n", tool);
            return 1;
        }
    }
    return 0;
}
