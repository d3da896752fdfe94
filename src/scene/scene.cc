// scene.cc -- the one Scene of the process.
#include "scene.h"

Scene scene;
