// A gameplay file reaching up into the programs' layer: compiled with the game's include path, it must fail.
#include "app/common/Game.h"
