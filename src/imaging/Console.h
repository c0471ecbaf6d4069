#pragma once
// Console lines of the imaging core, free of any toolkit so that the plug-ins can link them.

#include <string>

// Writes the text as one line (a line end is added) to the process's standard error. Safe
// from any thread: concurrent lines never interleave. The text is written as it is (UTF-8);
// a null pointer writes nothing.
void TW_WriteToConsole(const char* text);
void TW_WriteToConsole(const std::string& text);
