// lumi-texturegen <data folder> [base name…]
// Writes the factory texture catalogue into <data folder>/Textures/ (all textures, or the named
// ones). The output depends only on this program: run it again and the files come out the same.
#include "TextureGenerator.h"

#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"

#include <QDir>
#include <QGuiApplication>

#include <QtConcurrent/QtConcurrent>

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: lumi-texturegen <data folder> [base name...]\n");
        return 2;
    }
    const QString folder = args[0] + QStringLiteral("/Textures");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "lumi-texturegen: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    // The kind of a catalogue texture travels in its preset as 'TxMO', which the product table
    // registers as never written (it is the textures tab's own state). The writer asks the one
    // registry, so this program fills it with just the keys a texture preset holds, each as
    // written, with the product table's types, defaults and descriptions.
    ParameterTypeRegistry product;
    LumivaneFilter().RegisterParameterTypes(product);
    for (int key : {Keys::TxMO, Keys::TBLy, Keys::TLLy, Keys::TDLy})
        ParameterTypeRegistry::single.AddParameter(key, product.GetTypeForKey(key), product.GetDefaultValueForKey(key),
                                                   product.GetDescriptionForKey(key), Keys::FMAF, true);

    QList<texturegen::TextureSpec> wanted;
    for (const texturegen::TextureSpec& spec : texturegen::Catalogue())
        if (args.size() == 1 || args.contains(spec.baseName))
            wanted.append(spec);

    // Each texture is drawn on its own thread; every one owns its random sequence and images.
    std::atomic<int> failures{0};
    QtConcurrent::blockingMap(wanted, [&](const texturegen::TextureSpec& spec) {
        if (!texturegen::WriteTexture(spec, folder))
            ++failures;
        else
            std::printf("%s\n", qPrintable(spec.baseName));
    });
    return failures == 0 ? 0 : 1;
}
