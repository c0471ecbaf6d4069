#include "photoshop/filter/FilterGlobals.h"

void FilterGlobals::ProcessReadScaledInputPixels(msgBase*) {}
void FilterGlobals::ProcessReadScaledMaskPixels(msgBase*) {}
void FilterGlobals::ProcessWriteOutputPixels(msgBase*) {}
void FilterGlobals::ProcessPickColor(msgBase*) {}
void FilterGlobals::ProcessConvertColor(msgBase*) {}
void FilterGlobals::ProcessConverByteImageColorSpace(msgBase*) {}
void FilterGlobals::ProcessColorCorrect(msgBase*) {}
int FilterGlobals::ReadMaskPixels(const msgReadScaledMaskPixels&) { return -1; }
void FilterGlobals::ProcessColorCorrectCocoa(const msgColorCorrect&) {}
bool FilterGlobals::Reopen(IPCMemoryBuffer&, const char*, const char*, bool) { return false; }
bool FilterGlobals::CheckedName(const char*, const char*, std::string&) const { return false; }
