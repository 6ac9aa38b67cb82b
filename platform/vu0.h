// Vector unit 0 in macro mode: 128-bit operations on four-float vectors in the processor's vector
// registers. Every operand is four floats on a 16-byte boundary, since the unit loads and stores
// whole quadwords; results are single precision, each lane rounded as the scalar operation would.
#pragma once

// result = a + b, lane by lane over all four lanes. result may be a or b.
void vu0Add(float* result, const float* a, const float* b);

// result = (sqrt((x * x + y * y) + z * z), 0, 0, 0) of v's first three lanes, the sums taken in
// that order. result may be v.
void vu0Length(float* result, const float* v);
