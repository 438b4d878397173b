#include "services/InAppReview.h"

#include "platform/World.h"

void InAppReview::Awake() {
    if (s_instance) {
        World().Destroy(gameObject());
        return;
    }
    s_instance = this;
}
