#pragma once
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

// A folder whose entries cannot be removed while the lock lives: permissions for a normal
// user, the immutable flag for root (whom permissions do not stop). Locked() is false where
// neither works.
class FolderLock
{
public:
    explicit FolderLock(const QString& folder) : m_folder(folder)
    {
        if (geteuid() == 0) {
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
            m_locked = m_immutable;
        } else {
            m_locked = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    ~FolderLock() { Unlock(); }
    void Unlock()
    {
        if (!m_locked)
            return;
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_folder});
        else
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_locked = false;
    }
    bool Locked() const { return m_locked; }

private:
    QString m_folder;
    bool m_immutable = false;
    bool m_locked = false;
};
