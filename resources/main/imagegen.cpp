// Build tool: renders the main window's SVG sources to the pictures the
// resources name, at their sizes. Reads the list (source, output, width,
// height per line) and writes every output under the output folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

// A picture without a single transparent pixel is written without an alpha
// channel: Qt then decodes it straight into the opaque form it draws from,
// where a picture with an (all opaque) alpha channel is decoded and then
// copied once more into that form, at start for the launch background.
QImage forWriting(const QImage &rendered)
{
    const QImage image = rendered.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return image;
        }
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: imagegen LIST SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    QFile list(args.at(1));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QDir sourceDir(args.at(2));
    const QDir outputDir(args.at(3));
    QTextStream in(&list);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okW = false, okH = false;
        const int w = f.value(2).toInt(&okW);
        const int h = f.value(3).toInt(&okH);
        if (f.size() != 4 || !okW || !okH || w <= 0 || h <= 0) {
            std::fprintf(stderr, "%s:%d: malformed line\n", qPrintable(args.at(1)), lineNo);
            return 1;
        }
        QSvgRenderer svg(sourceDir.filePath(f.at(0)));
        if (!svg.isValid()) {
            std::fprintf(stderr, "cannot render %s\n", qPrintable(f.at(0)));
            return 1;
        }
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, QRectF(0, 0, w, h));
        }
        const QString outPath = outputDir.filePath(f.at(1));
        QDir().mkpath(QFileInfo(outPath).absolutePath());
        QImageWriter writer(outPath, QFileInfo(outPath).suffix().toLatin1());
        if (!writer.write(forWriting(image))) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(outPath), qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
