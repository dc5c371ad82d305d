// The demo's own frame: a synthetic landscape with the gradients, edges and
// fine grain of a photograph, so that both stills carry the logo many times.
#pragma once

#include "picture.h"

namespace quarnmark {

Picture MakeDemoScene(int width, int height);

}  // namespace quarnmark
