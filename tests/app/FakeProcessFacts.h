/*
 * A process table for tests that answers the IProcessFacts queries from a map filled by Add and
 * StartedBy. A pid missing from the map reads as parent 0, with an empty program path, arguments
 * and version, and as not alive. The object's own pid defaults to 100. StartedBy sets that pid's
 * parent and creates an entry for it if there is none. Add and StartedBy return the object so
 * calls can be chained.
 */
#pragma once
// A process table for tests: each process with its parent, program file, arguments and version.

#include "platform/ProcessFacts.h"

#include <map>

class FakeProcessFacts : public lumi::platform::IProcessFacts {
public:
    struct Process {
        int parent = 0;
        QString executable;
        QStringList arguments;
        QString version;
    };

    explicit FakeProcessFacts(int self = 100) : m_self(self) {}

    FakeProcessFacts& Add(int pid, Process p)
    {
        // Adding a pid that is already there replaces its whole entry.
        m_processes[pid] = std::move(p);
        return *this;
    }
    // This process, started by parent.
    FakeProcessFacts& StartedBy(int parent)
    {
        // operator[] creates a default entry for the own pid if none exists; a later Add of that
        // pid overwrites the parent set here.
        m_processes[m_self].parent = parent;
        return *this;
    }

    int CurrentPid() const override { return m_self; }
    int ParentPid(int pid) const override { return find(pid) ? find(pid)->parent : 0; }
    QString ExecutablePath(int pid) const override { return find(pid) ? find(pid)->executable : QString(); }
    QStringList CommandLine(int pid) const override { return find(pid) ? find(pid)->arguments : QStringList(); }
    QString ApplicationVersion(int pid) const override { return find(pid) ? find(pid)->version : QString(); }
    bool IsAlive(int pid) const override { return find(pid) != nullptr; }

private:
    // The pointer points into the map and stays valid only while the map is not changed.
    const Process* find(int pid) const
    {
        auto it = m_processes.find(pid);
        return it == m_processes.end() ? nullptr : &it->second;
    }
    int m_self;
    std::map<int, Process> m_processes;
};
