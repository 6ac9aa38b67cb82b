// The golden scenes: each folder under golden/ holds a scene (scene.gs) that plays into a GS, with
// its baseline picture and tolerance beside it.
//
// scene.gs has one command a line ('#' starts a comment); numbers are decimal or 0x hex:
//   ad REGISTER VALUE     an A+D write to a general register, by name
//   priv REGISTER VALUE   a privileged register write, by name
//   rgbaq R G B A [Q]     an RGBAQ write
//   st S T                an ST write (floats)
//   uv U V                a UV write in texels (fractions allowed)
//   xyz X Y Z             an XYZ2 write, X and Y in pixels of primitive space (fractions allowed)
//   image WORD...         an IMAGE transfer of 32-bit words (continued by further image lines)
#pragma once

#include "platform/host/gs/gs.h"

#include <filesystem>
#include <vector>

namespace host::gs::testing {

// The scene folders, in name order; the golden folder's place in the source tree is built in.
std::vector<std::filesystem::path> sceneFolders();

// Plays the scene of `folder` into the GS; throws with the line number on a fault.
void playScene(const std::filesystem::path& folder, Gs& gs);

} // namespace host::gs::testing
