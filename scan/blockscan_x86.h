// The kernels for x86-64 processors, SSE2 and AVX2.
#pragma once

#include <cstddef>

#include "cpu/vectorwidth.h"
#include "scan/blockscan.h"

#if TALLYMAN_X86_KERNELS

size_t FindNulOrCtrlZSse2(const char* data, size_t size);
MarkedLines FindMarkedLinesSse2(const char* text, size_t from, size_t end, MarkedLine* lines);
MarkedLines FindLinesToJudgeSse2(const char* text, size_t from, size_t end, MarkedLine* lines);

// Only for a processor with AVX2, BMI and POPCNT.
size_t FindNulOrCtrlZAvx2(const char* data, size_t size);
MarkedLines FindMarkedLinesAvx2(const char* text, size_t from, size_t end, MarkedLine* lines);
MarkedLines FindLinesToJudgeAvx2(const char* text, size_t from, size_t end, MarkedLine* lines);

#endif
