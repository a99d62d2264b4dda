/*
 * Holds one creator for the whole process; installing another replaces it, null removes it.
 */
#include "mentality/ZMentalityObject.h"

namespace {

ZMentalityObject::Creator g_Creator = nullptr;

} // namespace

void ZMentalityObject::SetCreator(Creator creator) { g_Creator = creator; }

ZResource* ZMentalityObject::Create(std::uint32_t) { return g_Creator ? g_Creator() : nullptr; }
