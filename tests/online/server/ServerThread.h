#pragma once
// A loopback server on a thread of its own, answering every request with one reply (or as a handler says), so that it
// keeps sending while the test's thread is blocked (a sleep, a destructor that waits). It listens
// on 127.0.0.1 and a free port unless given another loopback address or port.
#include "LoopbackServer.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>
#include <type_traits>

class ServerThread
{
public:
    explicit ServerThread(const HttpReply& reply, const QString& address = QStringLiteral("127.0.0.1"),
                          quint16 port = 0)
        : ServerThread([reply](const HttpRequest&) { return std::optional<HttpReply>(reply); }, address, port)
    {
    }
    // Answers each request as handler says (called on the server's thread).
    explicit ServerThread(const LoopbackServer::Handler& handler, const QString& address = QStringLiteral("127.0.0.1"),
                          quint16 port = 0)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        onServerThread([this, handler, address, port] {
            m_server = std::make_unique<LoopbackServer>();
            m_server->SetHandler(handler);
            m_listening = m_server->Listen(address, port);
            m_baseUrl = m_server->BaseUrl();
        });
    }
    ~ServerThread()
    {
        onServerThread([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    bool Listening() const { return m_listening; }
    QUrl BaseUrl() const { return m_baseUrl; }

    // What function returns for the server, asked on the server's thread.
    template <typename Function>
    auto Ask(Function function) -> std::invoke_result_t<Function, const LoopbackServer&>
    {
        std::invoke_result_t<Function, const LoopbackServer&> result{};
        onServerThread([&] { result = function(*m_server); });
        return result;
    }

    // Runs function with the server, on the server's thread.
    template <typename Function>
    void Do(Function function)
    {
        onServerThread([&] { function(*m_server); });
    }

private:
    template <typename Function>
    void onServerThread(Function function)
    {
        QMetaObject::invokeMethod(&m_context, function, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context; // lives on m_thread
    std::unique_ptr<LoopbackServer> m_server;
    bool m_listening = false;
    QUrl m_baseUrl;
};
