/*
 * Keeps the four projection values in argument order for GetValue and GetValues.
 */
#include "render/ZTCGenPlanar.h"

ZTCGenPlanar::ZTCGenPlanar(float p0, float p1, float p2, float p3) : Values{p0, p1, p2, p3} {}
