// scene.cc -- the one Scene of the process.
#include "scene/scene.h"

Scene scene;
