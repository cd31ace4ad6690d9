#pragma once
// The detector's inner loops over pixel rows, in the fastest form the
// processor offers (AVX2, SSE2 or plain), chosen once per process. Every
// form gives the same bytes.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

namespace motionKernels {

// Adds n bytes of a row to n 16-bit column sums.
using SampleRow = void (*)(const uchar *row, uint16_t *sums, size_t n);
// The same for two rows at once.
using SampleRowPair = void (*)(const uchar *row1, const uchar *row2, uint16_t *sums, size_t n);
// Tints count RGB888 pixels: red and green both become 1.5 times the larger
// of the two, ties to even, capped at 255.
using TintRun = void (*)(uchar *pixels, int count);

SampleRow sampleRow();
// Null where the processor has no faster way than row by row.
SampleRowPair sampleRowPair();
TintRun tintRun();

} // namespace motionKernels
