#pragma once
// The GPU API the renderer uses: OpenGL ES 2.0 calls only, so the same code runs on phones and on
// Mesa here, in an ES 2 or ES 3 context.
#include <GLES2/gl2.h>
