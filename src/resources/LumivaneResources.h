#pragma once
// The product's compiled-in resource set (cursors and pictures under ":/"). A static library's
// resources are registered explicitly: the application does it in InitProductSpecificResources;
// tests and tools that show the preview call it themselves. Calling it again does no harm.

void InitLumivaneResources();
