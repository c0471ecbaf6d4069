// lumi-lookdigest: renders every whole look of the factory library ("Lumivane/*.f1s") on fixed
// synthetic scenes through TWProcess::ProcessImage, with a fixed grain seed, and prints one line a
// render:
//
//     <look file> <form> <SHA-256 of the rendered samples>
//
//     lumi-lookdigest [--data FOLDER] [--seed N] [--size WxH] [--only TEXT]
//
// Forms: "8" (8-bit RGB), "16" (16-bit RGB), "8-mask" (8-bit RGB with a selection mask that
// leaves a band unselected), "16-alpha" (16-bit RGBA). The scene is larger than one block at the
// fastest block size ("Favor Speed Factor" 0 in a private settings folder), so block seams are
// part of every render. Two runs of the same code give the same lines; the identity script
// compares the lines of two builds.

#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/XMLSettingReader.h"
#include "imaging/TWImageBuffer.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Form
{
    const char* name;
    int bytes;
    int samples;
    bool mask;
};

constexpr Form kForms[] = {{"8", 1, 3, false}, {"16", 2, 3, false}, {"8-mask", 1, 3, true}, {"16-alpha", 2, 4, false}};

// A scene with smooth ramps, saturated patches, fine detail and a bright sun: every effect has
// something to change. v in 0..1 for each of r, g, b, a.
void Scene(int x, int y, int w, int h, double v[4])
{
    const double fx = double(x) / w;
    const double fy = double(y) / h;
    v[0] = 0.5 + 0.45 * std::sin(fx * 9.0 + fy * 2.0);
    v[1] = fy;
    v[2] = 0.5 + 0.5 * std::cos(fx * 3.0 - fy * 7.0) * (((x / 16 + y / 16) % 2) ? 0.9 : 0.6);
    if ((x / 64) % 5 == 2 && (y / 64) % 3 == 1) {
        v[0] = 0.9;
        v[1] = 0.1;
        v[2] = 0.2;
    }
    if (std::hypot(x - 0.7 * w, y - 0.3 * h) < 0.05 * w)
        v[0] = v[1] = v[2] = 1.0;
    v[3] = 0.25 + 0.75 * fx;
}

std::shared_ptr<TWImageBuffer> MakeInput(const Form& form, int w, int h)
{
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, w, h), form.bytes, form.samples);
    const double top = form.bytes == 1 ? 255.0 : 32768.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v[4];
            Scene(x, y, w, h, v);
            for (int c = 0; c < form.samples; ++c) {
                const int level = static_cast<int>(std::lround(std::clamp(v[c], 0.0, 1.0) * top));
                if (form.bytes == 1)
                    reinterpret_cast<unsigned char*>(buffer->PixelAddress(x, y))[c] = static_cast<unsigned char>(level);
                else
                    reinterpret_cast<unsigned short*>(buffer->PixelAddress(x, y))[c] = static_cast<unsigned short>(level);
            }
        }
    return buffer;
}

// Selected everywhere but a vertical band, with a soft edge.
std::shared_ptr<TWImageBuffer> MakeMask(int w, int h)
{
    auto mask = std::make_shared<TWImageBuffer>(IntRect(0, 0, w, h), 1, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = std::abs(x - w / 3);
            const int level = d < 40 ? 0 : std::min(255, (d - 40) * 8);
            *reinterpret_cast<unsigned char*>(mask->PixelAddress(x, y)) = static_cast<unsigned char>(level);
        }
    return mask;
}

QByteArray Digest(const TWImageBuffer& buffer)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const IntRect& r = buffer.Rect();
    const qsizetype row = qsizetype(r.Width()) * buffer.SamplesPerPixel() * buffer.BytesPerSample();
    for (int y = r.top; y < r.bottom; ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(buffer.PixelAddress(r.left, y)), row));
    return hash.result().toHex();
}

void FixSeed(LumivaneFilter& filter, int seed)
{
    if (auto* p = dynamic_cast<LumivaneRenderPipeline<unsigned char>*>(filter.Get8BitRenderPipeline()))
        p->SetRandomSeed(seed);
    if (auto* p = dynamic_cast<LumivaneRenderPipeline<unsigned short>*>(filter.Get16BitRenderPipeline()))
        p->SetRandomSeed(seed);
}

} // namespace

int main(int argc, char** argv)
{
    // Settings in a private folder, so the user's "Favor Speed Factor" or "Disable Grain" never
    // changes a digest.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivane5"));

    QString data = QStringLiteral(LUMI_SOURCE_DATA_DIR);
    int seed = 321;
    int width = 1300;
    int height = 850;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--data") && i + 1 < args.size())
            data = args[++i];
        else if (a == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toInt();
        else if (a == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
        else if (a == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList parts = args[++i].split(QLatin1Char('x'));
            if (parts.size() == 2) {
                width = std::max(1, parts[0].toInt());
                height = std::max(1, parts[1].toInt());
            }
        } else {
            std::fprintf(stderr, "usage: lumi-lookdigest [--data FOLDER] [--seed N] [--size WxH] [--only TEXT]\n");
            return 2;
        }
    }
    qputenv("LUMIVANE_APPDATA", data.toUtf8());
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Favor Speed Factor"), 0);
        settings.sync();
    }

    RegisterLumivaneRenderPipelines();
    const QDir looks(data + QStringLiteral("/Lumivane"));
    const QStringList files = looks.entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "lumi-lookdigest: no looks in %s\n", qPrintable(looks.path()));
        return 2;
    }
    int failures = 0;
    for (const QString& file : files) {
        if (!only.isEmpty() && !file.contains(only))
            continue;
        for (const Form& form : kForms) {
            auto filter = std::static_pointer_cast<LumivaneFilter>(GeneralFilter::CreateFilter(0));
            FixSeed(*filter, seed);
            FilterParameters parameters;
            filter->InitializeParameters(parameters);
            FilterParametersMap stored;
            XMLSettingReader().ReadSettingsFromFile(looks.filePath(file), stored);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                parameters.insert(it.key(), it.value());

            auto input = MakeInput(form, width, height);
            auto output = std::make_shared<TWImageBuffer>(input->Rect(), form.bytes, form.samples);
            output->CopyFrom(output->Rect(), *input);
            auto mask = form.mask ? MakeMask(width, height) : nullptr;
            const IntRect area = input->Rect();
            const PixelOrganization organization(PixelOrganization::kColorSpaceRGB, 3, form.samples == 4);
            TWProcess::ProcessConfiguration configuration({.filter = filter,
                                                           .parameters = parameters,
                                                           .standAlone = true,
                                                           .organization = organization,
                                                           .layerArea = area,
                                                           .selectionArea = area,
                                                           .documentArea = area,
                                                           .randomSeed = seed,
                                                           .inputBuffer = input,
                                                           .outputBuffer = output,
                                                           .scaledMaskBuffer = mask,
                                                           .unscaledMaskBuffer = mask});
            configuration.SetImageIndex(17);
            const TWResult result = TWProcess::ProcessImage(configuration);
            if (result != TWResult_Success)
                ++failures;
            std::printf("%s %s %s\n", qPrintable(QString(file).replace(QLatin1Char(' '), QLatin1Char('_'))),
                        form.name, result == TWResult_Success ? Digest(*output).constData() : "failed");
            std::fflush(stdout);
        }
    }
    return failures ? 1 : 0;
}
