// lumi-render: renders one image file with the film look.
//
//     lumi-render [--16bit] [--tasks N] [--overwrite] INPUT OUTPUT [KEY=VALUE]...
//
// Parameters start at the product's defaults; each KEY=VALUE (four-character key, e.g.
// FiMO=l4bw BW1s=40 "BWcc=0 40 -10 0 -40 10") replaces one. The user's settings ("Favor Speed
// Factor", "Disable Grain", "JPEG Compression Level") are read as the application reads them.
//
// JPEG and TIFF files are read by the application's image reader (at the file's depth); when
// input and output are both JPEG or TIFF the result is written by the application's writer with
// the source's colour profile and metadata. Other files (PNG, ...) go through QImage: 16-bit
// when the file has 16-bit samples or --16bit is given (which applies to these files only),
// opacity kept. An existing
// output file is replaced only with --overwrite, and always through a temporary file, so a
// failed write leaves it intact.

#include "RenderTool.h"

#include "imageio/ImageIO.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

int Fail(const QString& message, int code = 2)
{
    std::fprintf(stderr, "lumi-render: %s\n", qPrintable(message));
    return code;
}

bool IsJpegOrTiff(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("tif") ||
           suffix == QLatin1String("tiff");
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: lumi-render [--16bit] [--tasks N] [--overwrite] INPUT OUTPUT [KEY=VALUE]...\n"
                 "  KEY is a four-character parameter key, e.g. FiMO=l4bw BW1s=40 OvIn=80\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivane5"));

    bool force16 = false;
    bool overwrite = false;
    int tasks = 0;
    QStringList positional;
    QStringList assignments;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--16bit")) {
            force16 = true;
        } else if (a == QLatin1String("--overwrite")) {
            overwrite = true;
        } else if (a == QLatin1String("--tasks")) {
            bool ok = false;
            tasks = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || tasks < 1)
                return Fail(QStringLiteral("--tasks takes a number of at least 1"));
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Usage();
            return 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            Usage();
            return Fail(QStringLiteral("unknown option %1").arg(a));
        } else if (positional.size() < 2) {
            positional << a;
        } else {
            assignments << a;
        }
    }
    if (positional.size() != 2) {
        Usage();
        return 2;
    }
    const QString inputPath = positional[0];
    const QString outputPath = positional[1];
    if (QFileInfo(outputPath).exists() && !overwrite)
        return Fail(QStringLiteral("%1 exists; pass --overwrite to replace it").arg(outputPath));

    // The parameter types and defaults of the product.
    std::shared_ptr<Filter> defaults = GeneralFilter::CreateFilter(0);
    FilterParameters parameters;
    defaults->InitializeParameters(parameters);
    for (const QString& assignment : assignments) {
        const QString error = RenderTool::ApplyAssignment(parameters, assignment);
        if (!error.isEmpty())
            return Fail(error);
    }

    QImage result;
    try {
        // Read: JPEG and TIFF through the application's reader (which also keeps what a write
        // of the same kind carries over), anything else through QImage.
        ImageIO io;
        std::shared_ptr<TWImageBuffer> input;
        if (IsJpegOrTiff(inputPath)) {
            io.ReadImage(inputPath);
            input = io.InputImage();
        } else {
            QImageReader reader(inputPath);
            const QImage image = reader.read();
            if (image.isNull())
                return Fail(QStringLiteral("cannot read %1: %2").arg(inputPath, reader.errorString()), 1);
            input = RenderTool::BufferFromQImage(image, force16);
        }

        std::shared_ptr<TWImageBuffer> output;
        const int code = RenderTool::RenderBuffer(input, parameters, tasks, output);
        if (code != 0)
            return Fail(QStringLiteral("rendering failed with result %1").arg(code), 1);

        if (IsJpegOrTiff(inputPath) && IsJpegOrTiff(outputPath)) {
            io.WriteImage(inputPath, outputPath, std::nullopt, output, ImageIO::JpegQualityFromSettings());
            return 0;
        }
        result = RenderTool::QImageFromBuffer(*output);
    } catch (const ImageIOException& e) {
        return Fail(e.message, 1);
    }

    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("cannot write %1: %2").arg(outputPath, file.errorString()), 1);
    QImageWriter writer(&file, QFileInfo(outputPath).suffix().toLatin1());
    if (!writer.write(result)) {
        file.cancelWriting();
        return Fail(QStringLiteral("cannot write %1: %2").arg(outputPath, writer.errorString()), 1);
    }
    if (!file.commit())
        return Fail(QStringLiteral("cannot write %1: %2").arg(outputPath, file.errorString()), 1);
    return 0;
}
