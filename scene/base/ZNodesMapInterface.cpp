/*
 * Creates maps through an installed function pointer, so callers need not know the concrete map
 * class.
 */
#include "scene/base/ZNodesMapInterface.h"

namespace {
ZNodesMapInterface::Creator g_Creator = nullptr;
} // namespace

void ZNodesMapInterface::SetCreator(Creator creator) { g_Creator = creator; }

ZNodesMapInterface* ZNodesMapInterface::Create() { return g_Creator != nullptr ? g_Creator() : nullptr; }
