// A renderer header that has drifted from docs/renderer.md: one entry point it describes, and one
// it lists as absent.
#pragma once

int32_t glInit(GLContext* context);
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
