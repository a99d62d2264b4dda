// What the game shell asks of a unit object (a unit body with its command
// processor): whether it has been given its name, and giving it one, which binds
// its behaviour scripts. The unit code derives its objects from this interface
// and installs the creator that the resource table calls for the kind
// "mentalityobject"; until one is installed no unit object can be made.
#pragma once

#include "core/ZResource.h"

#include <cstdint>

class ZMentalityObject : public ZResource {
public:
  using Creator = ZMentalityObject* (*)(); // a new unit object without a name (one reference), or null

  static void SetCreator(Creator creator);        // installs the unit code's creator (null: none)
  static ZResource* Create(std::uint32_t extra);  // the resource table's creator of "mentalityobject": the installed creator's object, null without one

  virtual bool IsInitialized() const = 0;         // the object's own name is set (InitByName has run)
  virtual void InitByName(const char* name) = 0;  // stores the name and binds the unit's script modules of that name
};
