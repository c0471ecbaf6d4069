#include "filter/presets/PresetFileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

PresetFileReplacement::PresetFileReplacement(const QString& path) : m_path(path) {}

PresetFileReplacement::~PresetFileReplacement()
{
    if (!m_aside.isEmpty())
        Rollback();
}

bool PresetFileReplacement::SetAside()
{
    const QFileInfo info(m_path);
    // A dangling link counts as a file: it is what lies at the path.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;
    const QString folder = info.absolutePath();
    const QString base = QStringLiteral(".") + info.fileName() + QStringLiteral(".replaced");
    // A name left by an earlier run that ended half-way is skipped rather than overwritten.
    // The plain rename (not QFile::rename, which falls back to copying) fails exactly when
    // deleting would.
    for (int i = 0; i < 1000; ++i) {
        const QString candidate = folder + QLatin1Char('/') + base + (i ? QString::number(i) : QString());
        const QFileInfo candidateInfo(candidate);
        if (candidateInfo.exists() || candidateInfo.isSymLink())
            continue;
        if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(candidate).constData()) == 0) {
            m_aside = candidate;
            return true;
        }
        return false;  // the folder does not let the file go
    }
    return false;
}

bool PresetFileReplacement::Commit()
{
    if (m_aside.isEmpty())
        return true;
    const bool removed = QFile::remove(m_aside);
    m_aside.clear();
    return removed;
}

bool PresetFileReplacement::Rollback()
{
    if (m_aside.isEmpty())
        return true;
    // A half-written successor is never left at the path by the writers (they write to a
    // temporary file and rename), so the path is free again here; QFile::rename would not
    // replace anything that is there after all.
    const bool restored = QFile::rename(m_aside, m_path);
    m_aside.clear();
    return restored;
}
