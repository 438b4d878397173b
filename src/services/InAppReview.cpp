/*
 * The first instance claims the static reference; a later one has its whole game object destroyed.
 */
#include "services/InAppReview.h"

#include "engine/core/World.h"

void InAppReview::Awake() {
    if (s_instance) {
        World().Destroy(gameObject());
        return;
    }
    s_instance = this;
}
