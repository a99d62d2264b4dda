# A guard of the demo map (side 1, the side of the character Alda). It keeps
# watch: once a second it looks at what it sees and turns towards the nearest
# unit of another side. The guards answer orders to their group (G in the demo)
# with a line each. Units of side 2 are intruders (intruder.py).
import gamemodule

ORDER_EVENT = 5
REACTION_CALL = 0x20
REACTION_FORWARD = 0x10000
RULE_NEAREST_FIRST = 2
RULE_OBJECTS_FILTER = 128
FILTER_SIDE = 4
FILTER_NOT_EQUAL = 16
SIDE_SHARES_A_BIT = 1
ORDER_ATTENTION = 0x100

SIDE = 1
SIGHT = 9.0

Guards = []   # the guards' units, in map order
Group = None  # their group, made on the first order
Watchers = []  # every unit's character with a Watch method, guards and intruders


class Guard:
    def __init__(self, unit):
        self.Unit = unit
        self.Facing = None
        unit.GetGraphObject().SetGroupID(SIDE)
        unit.SetVisibilityRange(SIGHT)
        self.Watch()
        Guards.append(unit)
        Watchers.append(self)

    def Watch(self):
        unit = self.Unit
        state = unit.CreateNewBehaviourState("watch")
        # The nearest seen unit whose side shares no bit with the guard's.
        state.SetRuleOfTargetCharSelection(RULE_OBJECTS_FILTER | RULE_NEAREST_FIRST,
                                           {RULE_OBJECTS_FILTER: [FILTER_SIDE | FILTER_NOT_EQUAL, {FILTER_SIDE: SIDE_SHARES_A_BIT}]},
                                           self.Seen)
        state.AddEventReaction(ORDER_EVENT, [ORDER_ATTENTION], REACTION_CALL, {32: self.Order})
        unit.SetCurrentBehaviourState("watch")

    def Seen(self, others):
        x, y, z = others[0].GetPos()
        self.Unit.LookAtPoint(x, y, z)
        name = others[0].GetName()
        if name != self.Facing:
            self.Facing = name
            Note("%s turns towards %s" % (self.Unit.GetName(), name))

    def Order(self, *args):
        Note("%s: order %d received, standing guard" % (self.Unit.GetName(), ORDER_ATTENTION))


def Note(text):
    print("wyrmharbour: " + text, flush=True)


def Attention():
    """Sends the attention order to the guards' group, which hands it to every guard."""
    global Group
    if not Guards:
        return "no guards"
    if Group is None:
        Group = Guards[0].CreateGroupObject("guards")
        for unit in Guards[1:]:
            unit.AttachToGroup(Group)
    Group.SendOrder(ORDER_ATTENTION, None)
    return "order sent to %d guards" % Group.GetChildsCount()


def Forget():
    """Drops the guards, their group and every watcher: their scene is about to
    be deleted with its units."""
    global Group
    del Guards[:]
    del Watchers[:]
    Group = None


def Initialize(unit):
    return Guard(unit)
