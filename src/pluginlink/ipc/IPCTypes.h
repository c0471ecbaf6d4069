#pragma once
// Small types shared by the whole transport: the constructor tags, the exception of the file
// mappings and the time limits of the link.
//
// No Qt here: the filter plug-in links this library too.

#include <cstdint>
#include <exception>
#include <string>

// Tags that choose the creating or the opening constructor of MessageQueue, NamedMutex and
// NamedCondition.
struct Create_Only {};
struct Open_Only {};

// A failure of a shared file: it cannot be opened, created, mapped, or it is not what the
// opener expects (another user's, readable by others, too short, a bad header).
class InterProcessException : public std::exception
{
public:
    explicit InterProcessException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// The longest single block of a wait on the peer: its liveness is tested after each.
inline constexpr int kIPCLivenessStepMs = 500;

// Every time limit of the link, in one place so that tests can shorten them. The process-wide
// values (ProtocolTimings::Current) are read when an endpoint or queue operation starts; change
// them only before the link is used. Milliseconds unless the name says otherwise.
struct ProtocolTimings
{
    int sendWaitMs = 10000;          // a message or reply waits this long for a free slot
    int replyPeriodMs = 60000;       // a call waits in periods of this length, testing the peer after each
    int lockTimeoutMs = 10000;       // a queue's lock held by a live peer (a dead holder fails it at once)
    int pollFastMs = 10;             // the server's poll tick until the window or a render was asked for
    int pollSlowMs = 100;            // ... and from then on
    int silenceMs = 1000;            // the server tests the plug-in's liveness after this much silence
    int outputAckWaitMs = 1000;      // an output write serves requests in waits of this length ...
    int outputAckLimitMs = 10000;    // ... until its predecessor is acknowledged, or fails after this

    static ProtocolTimings& Current();
};
