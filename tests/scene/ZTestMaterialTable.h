// A resource table, active while it lives, whose materials load without the
// interpreter (one pass each).
#pragma once

#include "core/ZResourceTable.h"
#include "render/ZMaterial.h"

class MaterialTable {
public:
  MaterialTable() {
    Previous_p = ZResourceTable::GetActive();
    Table.RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
    ZResourceTable::SetActive(&Table);
  }
  ~MaterialTable() { ZResourceTable::SetActive(Previous_p); }
  MaterialTable(const MaterialTable&) = delete;
  MaterialTable& operator=(const MaterialTable&) = delete;
  ZResourceTable Table;

private:
  ZResourceTable* Previous_p;
};
