// The two host paths of the vector-unit service, each reachable on its own so that they can be
// checked against each other; the service itself takes the fastest one the build has.
#pragma once

namespace host::vu0 {

void portableAdd(float* result, const float* a, const float* b);
void portableLength(float* result, const float* v);

// True when the build has the SSE2 path; the sse functions exist only then.
bool hasSse2();
void sseAdd(float* result, const float* a, const float* b);
void sseLength(float* result, const float* v);

} // namespace host::vu0
