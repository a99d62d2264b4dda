# The guards' group: its one state hands every attention order to the members.
import guard


class Guards:
    def __init__(self, group):
        state = group.CreateNewBehaviourState("command")
        state.AddEventReaction(guard.ORDER_EVENT, [guard.ORDER_ATTENTION], guard.REACTION_FORWARD, {})
        group.SetCurrentBehaviourState("command")


def Initialize(group):
    return Guards(group)
