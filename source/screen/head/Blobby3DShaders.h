#pragma once

#include <array>

namespace blobby
{
// The shader pair that ray-marches the head, as plain source text.
const char* vertexShader();
const char* fragmentShader();

// 8 colour ramps of 8 RGB steps: skin, nose, eyes, lip lines, open mouth, cheeks, painted eye
// marks, teeth. Built once.
const std::array<float, 64 * 3>& ramps();
} // namespace blobby
