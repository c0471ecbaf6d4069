/*
 * Before a name's first Set, its value is kept, and the destructor writes each kept value back, so
 * later Sets of that name still restore the value the test began with.
 */
#pragma once
// Sets environment variables for one test and restores them when it ends.

#include <QByteArray>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class EnvironmentGuard {
public:
    EnvironmentGuard() = default;
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    ~EnvironmentGuard()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // value nullopt removes the variable.
    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first Set of a name saves it: after Set("X","a") and then Set("X","b"), the
        // destructor restores X's value from before "a", not "a".
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    // Per name, its original value; nullopt when the variable was absent, so the destructor unsets
    // it again.
    std::map<std::string, std::optional<std::string>> m_saved;
};
