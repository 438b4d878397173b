// An engine file reaching up into the gameplay layer: compiled with the engine's include path, it must fail.
#include "levels/GameManager.h"
