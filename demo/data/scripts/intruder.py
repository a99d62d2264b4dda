# An intruder of the demo map (side 2, the side of the character Brom). It
# stands where the map put it and keeps its own watch, so that with Brom as the
# local character the guards show only where intruders see them.
import guard

SIDE = 2


class Intruder:
    def __init__(self, unit):
        self.Unit = unit
        unit.GetGraphObject().SetGroupID(SIDE)
        unit.SetVisibilityRange(guard.SIGHT)
        self.Watch()
        guard.Watchers.append(self)

    def Watch(self):
        self.Unit.CreateNewBehaviourState("idle")
        self.Unit.SetCurrentBehaviourState("idle")


def Initialize(unit):
    return Intruder(unit)
