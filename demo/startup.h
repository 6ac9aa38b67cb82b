// The demo's spine: the globals the modes share, start-up and system initialisation.
#pragma once

#include "demo/supershape.h"
#include "gl/gl.h"

#include <cstdint>

extern int32_t displayWidth;
extern int32_t displayHeight;
extern int32_t padModulesLoaded;
// Slots 1 to 4 are elements 0 to 3.
extern SupershapeMesh shapeMeshes[4];
extern uint32_t surfaceTexture;
extern GLContext renderContext;

// Console services, pad and renderer; called once, after the meshes are built.
void initSystem();
// Both frame buffers cleared, the surface texture uploaded and the projection set; called once,
// after initSystem.
void setUpDisplay();
