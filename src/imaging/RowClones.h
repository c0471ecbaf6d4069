#pragma once
// LUMI_ROW_CLONES before a function with a hot row loop gives it an AVX2 clone where the compiler
// can make one (x86-64), chosen when the process starts; elsewhere the plain build serves. Both
// give the same bits: contraction into FMA stays off for the whole project.

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMI_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMI_ROW_CLONES
#endif
