#pragma once
// The compiled-in resources of the user interface: icons (":/icons/..."), the style sheet
// (":/styles/gray.txt"). They live in a static library, whose resource registration the linker
// would drop unless something refers to it: every user calls InitLumiResources() once before it
// loads a resource (repeated calls cost nothing).

void InitLumiResources();
