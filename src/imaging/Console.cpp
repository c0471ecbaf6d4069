/*
 * Writes lines of text to standard error, one caller at a time.
 */
#include "imaging/Console.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& consoleMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

void TW_WriteToConsole(const char* text)
{
    if (!text)
        return;
    // The shared lock stops concurrent lines interleaving; flushing shows each at once.
    std::lock_guard<std::mutex> lock(consoleMutex());
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void TW_WriteToConsole(const std::string& text) { TW_WriteToConsole(text.c_str()); }
