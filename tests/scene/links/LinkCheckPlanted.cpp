// A use of a class built above the meshes' library: its link must fail.
#include "scene/world/ZLight.h"

void PlantedUpwardUse() { ZLight light; }
