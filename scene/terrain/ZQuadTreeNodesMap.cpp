// The map loader's own nodes-map build: the map named by globalscript's
// NodesMapDomainName gets its nodes map built and saved while it loads, so
// that the scene does not look for a file of it afterwards.
#include "scene/terrain/ZQuadTree.h"

#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"
#include "scene/base/ZNodesMapInterface.h"
#include "scene/base/ZSceneView.h"

#include <string>

bool ZQuadTree::BuildDomainNodesMap() {
  ZSceneView* scene = GetScene();
  if (scene == nullptr || !ZPythonInterpreter::IsAlive) return false;
  // A data folder without globalscript simply builds nothing here.
  const BYTE print = ZPythonInterpreter::PrintErrors;
  ZPythonInterpreter::PrintErrors = 0;
  ZPythonObject global;
  global.ImportModule("globalscript");
  ZPythonInterpreter::PrintErrors = print;
  const ZPythonObject domain = global.GetAttr("NodesMapDomainName");
  // The module's lookup may have deleted the scene (freed when the load's walk ends) or taken this tree from it.
  if (scene->IsDead() || GetScene() != scene) return false;
  const ZString name = scene->GetName();
  if (domain.IsNone() || !domain.Equals(name.c_str())) return false;
  if (!scene->BuildNodesMap(0.5f)) return false;
  ZNodesMapInterface* map = scene->GetNodesMap();
  if (map == nullptr) return false;
  // A failed write keeps the built map in memory; the next load builds it again.
  map->SaveToFile((std::string("data/maps/") + name.c_str() + ".ndm").c_str());
  return true;
}
