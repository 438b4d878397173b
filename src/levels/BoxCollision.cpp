#include "levels/BoxCollision.h"

void BoxCollision::Start() {
    if (!_Instance) _Instance = this;
}
