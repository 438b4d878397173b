#pragma once

// The store's keys are shared by levels, the front end and the ad layer; they live with the services.
#include "services/SavedProgress.h"
