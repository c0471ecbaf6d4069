#pragma once
// Where the Flickr sign-in token is kept: never in the shared settings file, never on the console.
//
//  - KeychainTokenStore: the user's keyring through QtKeychain (a Secret Service such as GNOME
//    Keyring or KWallet), service "Lumivane 5 Flickr", key "token".
//  - FileTokenStore: a file of its own, mode 0600 in a folder of mode 0700, in the user's
//    configuration folder ("<config>/Tesselwick/Lumivane 5/flickr-token"). It is written to a new
//    0600 file that is renamed over the old one, read without following links, and refused
//    (read as no token) when it is not the user's own file or others may read it.
//
// ChooseTokenStore() asks the keyring once per process: when a keyring answers (even "no such
// entry"), the keyring is used; otherwise the file.
//
// Threads: GUI thread. The keyring's jobs are waited for in a nested event loop of at most a few
// seconds each.

#include <QString>

#include <memory>

class ITokenStore
{
public:
    virtual ~ITokenStore() = default;
    virtual QString Read() = 0;               // empty when there is none
    virtual bool Write(const QString& token) = 0;
    virtual void Remove() = 0;
    virtual QString Describe() const = 0;     // "keyring" or "file" (for messages; never the token)
};

class FileTokenStore : public ITokenStore
{
public:
    explicit FileTokenStore(const QString& path);
    // "<config>/Tesselwick/Lumivane 5/flickr-token" (QStandardPaths' generic configuration folder).
    static QString DefaultPath();

    QString Read() override;
    bool Write(const QString& token) override;
    void Remove() override;
    QString Describe() const override { return QStringLiteral("file"); }
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

class KeychainTokenStore : public ITokenStore
{
public:
    explicit KeychainTokenStore(const QString& service = QStringLiteral("Lumivane 5 Flickr"));

    QString Read() override;
    bool Write(const QString& token) override;
    void Remove() override;
    QString Describe() const override { return QStringLiteral("keyring"); }
    // True when a keyring answered a read (found or not found).
    bool Available();

private:
    QString m_service;
};

std::shared_ptr<ITokenStore> ChooseTokenStore();
