// The same compile line as the probes above, on a file it must accept: the probes fail for their include.
#include "engine/core/World.h"
