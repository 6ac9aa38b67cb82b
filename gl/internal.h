// Shared by the front-end units: the current context, error recording and the begin guard.
#pragma once

#include "gl/gl.h"

namespace gl {

// The first error after the last glGetError wins; later ones are lost.
inline void recordError(GLContext& c, GLenum code) {
    if (c.errorCode == GL_NO_ERROR) c.errorCode = code;
}

// The current context for an operation under the begin guard: null when there is no context, or
// when a primitive is open (GL_INVALID_OPERATION is then recorded). The guard comes before any
// argument test.
inline GLContext* guarded() {
    GLContext* c = glCurrentContext;
    if (c && c->insideBegin) {
        recordError(*c, GL_INVALID_OPERATION);
        return nullptr;
    }
    return c;
}

// The current matrix of the selected stack.
float* currentMatrix(GLContext& c);

} // namespace gl
