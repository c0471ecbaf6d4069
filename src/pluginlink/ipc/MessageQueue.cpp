/*
 * Implements the fixed-slot queue in a mapped shared buffer. The creator lays out the header and
 * clears every flag while holding the named lock. The opener maps an existing buffer and accepts
 * it only if its header matches the buffer's size. m_header, m_fullFlags and m_slots all point
 * into that mapping and are shared by every operation. A send or receive takes the lock with a
 * time limit and rechecks the header, then lets putOne or takeOne touch the mapping inside
 * GuardedAccess. A successful put signals the sent condition and a take signals the received
 * condition, and the other side waits once on these.
 */
#include "pluginlink/ipc/MessageQueue.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/Mutex.h"
#include "pluginlink/ipc/NamedCondition.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

int32_t Load(const int32_t* word)
{
    // The peer process writes these words too, so they go through atomic_ref with acquire/release.
    // atomic_ref needs a non-const object, hence the const_cast; the load itself writes nothing.
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(word)).load(std::memory_order_acquire);
}

void Store(int32_t* word, int32_t value)
{
    std::atomic_ref<int32_t>(*word).store(value, std::memory_order_release);
}

int64_t PayloadFor(int64_t slots, int64_t size)
{
    // Computed in 64 bits, so slots times size cannot overflow before it is compared with
    // INT32_MAX. Example: 2 slots of 8 bytes give 12 + 2 × 12 = 36.
    return 12 + slots * (4 + size);
}

} // namespace

MessageQueue::MessageQueue(Create_Only, const std::string& name, int32_t slotCount, int32_t messageSize)
    : m_slotCount(slotCount)
    , m_messageSize(messageSize)
    , m_owner(true)
    , m_name(name)
{
    const int64_t payload = PayloadFor(slotCount, messageSize);
    if (slotCount <= 0 || messageSize <= 0 || payload > INT32_MAX)
        throw std::invalid_argument("MessageQueue: unusable slot count or message size");
    // Companions first; a failure later releases them (owners remove their files).
    m_mutex = std::make_shared<NamedMutex>(Create_Only(), name + "_mutex");
    m_sent = std::make_shared<NamedCondition>(Create_Only(), name + "_sentCond");
    m_received = std::make_shared<NamedCondition>(Create_Only(), name + "_receivedCond");
    // The lock is held from before the buffer exists until its header is complete. An opener reads
    // the header under the same lock, so it finds either no buffer or a finished header.
    m_mutex->lock();
    try {
        m_buffer = std::make_shared<IPCMemoryBuffer>(name, std::string(), static_cast<int32_t>(payload), false);
    } catch (...) {
        m_mutex->unlock();
        throw;
    }
    auto* base = static_cast<unsigned char*>(m_buffer->GetAddress());
    m_header = reinterpret_cast<int32_t*>(base);
    m_fullFlags = m_header + 3;
    // Slots follow the 12 header bytes and one flag word per slot: with 10 slots they start 52
    // bytes in.
    m_slots = base + 12 + 4 * static_cast<size_t>(slotCount);
    const bool written = m_buffer->GuardedAccess([&] {
        m_header[0] = slotCount;
        m_header[1] = messageSize;
        for (int32_t i = 0; i < slotCount; ++i)
            m_fullFlags[i] = 0;
        // The read index is stored last, with release, after the counts and cleared flags.
        Store(&m_header[2], 0);
    });
    m_mutex->unlock();
    // The lock is released before throwing, so a failed creation does not leave it held.
    if (!written)
        throw InterProcessException("IPC cannot initialize the queue " + name);
}

MessageQueue::MessageQueue(Open_Only, const std::string& name) : m_name(name)
{
    m_mutex = std::make_shared<NamedMutex>(Open_Only(), name + "_mutex");
    m_sent = std::make_shared<NamedCondition>(Open_Only(), name + "_sentCond");
    m_received = std::make_shared<NamedCondition>(Open_Only(), name + "_receivedCond");
    m_mutex->lock();
    try {
        auto buffer = std::make_shared<IPCMemoryBuffer>(false);
        buffer->openExisting(name, 12);
        const auto* words = static_cast<const int32_t*>(buffer->GetAddress());
        int32_t slots = 0, size = 0, readIndex = -1;
        if (!buffer->GuardedAccess([&] {
                slots = words[0];
                size = words[1];
                readIndex = Load(&words[2]);
            }))
            throw InterProcessException("IPC refuses the queue " + name + ": cut short");
        // An exact size match ties the slot area to the mapping, so any slot index below slots
        // addresses bytes inside it.
        if (slots <= 0 || size <= 0 || PayloadFor(slots, size) != buffer->GetSize() || readIndex < 0 ||
            readIndex >= slots)
            throw InterProcessException("IPC refuses the queue " + name + ": bad header");
        // The buffer is adopted only after it passes, and the members are derived from the checked
        // header values.
        m_buffer = buffer;
        m_slotCount = slots;
        m_messageSize = size;
        auto* base = static_cast<unsigned char*>(m_buffer->GetAddress());
        m_header = reinterpret_cast<int32_t*>(base);
        m_fullFlags = m_header + 3;
        m_slots = base + 12 + 4 * static_cast<size_t>(slots);
    } catch (...) {
        m_mutex->unlock();
        throw;
    }
    m_mutex->unlock();
}

MessageQueue::~MessageQueue() = default;

std::string MessageQueue::filePath() const
{
    return m_buffer->path();
}

std::string MessageQueue::mutexPath() const
{
    return m_mutex->path();
}

void MessageQueue::setOwnership(bool owner)
{
    m_owner = owner;
    m_buffer->setOwnership(owner);
    m_sent->setOwnership(owner);
    m_received->setOwnership(owner);
    m_mutex->setOwnership(owner);
}

void MessageQueue::setPeerProcess(int pid)
{
    m_mutex->setPeerProcess(pid);
}

bool MessageQueue::lock()
{
    return m_mutex->tryLockFor(ProtocolTimings::Current().lockTimeoutMs);
}

void MessageQueue::unlock()
{
    m_mutex->unlock();
}

bool MessageQueue::intact() const
{
    return m_buffer->Intact() && m_mutex->intact() && m_sent->intact() && m_received->intact();
}

bool MessageQueue::headerIsSound() const
{
    // A companion file the peer cut short would fail its next use anyway; the queue stops here.
    if (!m_mutex->intact() || !m_sent->intact() || !m_received->intact())
        return false;
    bool sound = false;
    // Compares with the counts accepted at creation or opening, because the peer can rewrite the
    // header at any time. A failed guarded read also counts as unsound.
    return m_buffer->GuardedAccess([&] {
        const int32_t readIndex = Load(&m_header[2]);
        sound = m_header[0] == m_slotCount && m_header[1] == m_messageSize && readIndex >= 0 && readIndex < m_slotCount;
    }) && sound;
}

MessageQueue::Put MessageQueue::putOne(const void* message, size_t length)
{
    bool put = false;
    if (!m_buffer->GuardedAccess([&] {
            const int32_t readIndex = Load(&m_header[2]);
            // The scan starts at the read index and wraps. With 4 slots, read index 2 and flags
            // 0,0,1,0, slot 2 is full and slot 3 is taken.
            for (int32_t i = 0; i < m_slotCount; ++i) {
                const int32_t slot = (readIndex + i) % m_slotCount;
                if (Load(&m_fullFlags[slot]) == 0) {
                    std::memcpy(m_slots + static_cast<size_t>(slot) * m_messageSize, message, length);
                    // The bytes are copied before the flag is set with release, so a receiver that
                    // sees the flag also sees the message. A shorter message leaves the slot's
                    // tail as it was.
                    Store(&m_fullFlags[slot], 1);
                    put = true;
                    return;
                }
            }
        }))
        return Put::Failed;
    if (!put)
        return Put::Full;
    return m_sent->notify_one() ? Put::Done : Put::Failed;
}

bool MessageQueue::takeOne(void* buffer, size_t length)
{
    bool taken = false;
    if (!m_buffer->GuardedAccess([&] {
            // Only the slot at the read index can be taken, which keeps messages in order. An
            // empty slot there means an empty queue.
            const int32_t readIndex = Load(&m_header[2]);
            if (Load(&m_fullFlags[readIndex]) == 0)
                return;
            std::memcpy(buffer, m_slots + static_cast<size_t>(readIndex) * m_messageSize, length);
            Store(&m_fullFlags[readIndex], 0);
            // The index advances modulo the slot count: with 4 slots, 3 becomes 0.
            Store(&m_header[2], (readIndex + 1) % m_slotCount);
            taken = true;
        }))
        return false;
    return taken && m_received->notify_one();
}

bool MessageQueue::timed_send(const void* message, size_t length, unsigned int, int milliseconds)
{
    if (length > static_cast<size_t>(m_messageSize) || !lock())
        return false;
    bool sent = false;
    try {
        // At most two puts. timed_wait is handed the held mutex, and the header is checked again
        // after the wait because the peer may have changed it. The wait's own result is not
        // consulted; the second put decides.
        for (int pass = 0; pass < 2 && headerIsSound(); ++pass) {
            const Put put = putOne(message, length);
            if (put != Put::Full) {
                sent = put == Put::Done;
                break;
            }
            if (pass == 0)
                m_received->timed_wait(milliseconds, *m_mutex);
        }
    } catch (const std::runtime_error&) {
        return false; // the lock could not be taken back: we do not hold it
    }
    unlock();
    return sent;
}

bool MessageQueue::try_receive(void* buffer, size_t length, size_t&, unsigned int&)
{
    if (length > static_cast<size_t>(m_messageSize) || !lock())
        return false;
    const bool taken = headerIsSound() && takeOne(buffer, length);
    unlock();
    return taken;
}

bool MessageQueue::timed_receive(void* buffer, size_t length, size_t&, unsigned int&, int milliseconds)
{
    if (length > static_cast<size_t>(m_messageSize) || !lock())
        return false;
    bool taken = false;
    try {
        if (headerIsSound()) {
            taken = takeOne(buffer, length);
            if (!taken) {
                // One wait for a send, then one more look under a fresh header check.
                m_sent->timed_wait(milliseconds, *m_mutex);
                taken = headerIsSound() && takeOne(buffer, length);
            }
        }
    } catch (const std::runtime_error&) {
        return false;
    }
    unlock();
    return taken;
}
