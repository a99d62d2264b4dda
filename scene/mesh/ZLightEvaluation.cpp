/*
 * Routes one light's evaluation through a process-wide table of functions: construction runs
 * Begin, destruction runs End, and an unset entry makes its step do nothing.
 */
#include "scene/mesh/ZLightEvaluation.h"

namespace {
constinit ZLightEvaluation::Calls g_Calls{};
} // namespace

void ZLightEvaluation::SetCalls(const Calls& calls) { g_Calls = calls; }

ZLightEvaluation::ZLightEvaluation(ZLight* light, const ZMatrix4& objectWorld) : Light_p(light) {
  if (g_Calls.Begin != nullptr) g_Calls.Begin(Light_p, objectWorld);
}

ZLightEvaluation::~ZLightEvaluation() {
  if (g_Calls.End != nullptr) g_Calls.End(Light_p);
}

void ZLightEvaluation::Evaluate(const ZVertex* positions, const ZVector3* normals, std::size_t normalCount,
                                std::size_t count, std::uint32_t* out) const {
  // With no Evaluate entry set, out is left exactly as the caller passed it.
  if (g_Calls.Evaluate != nullptr) g_Calls.Evaluate(Light_p, positions, normals, normalCount, count, out);
}
