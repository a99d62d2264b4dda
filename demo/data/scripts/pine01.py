# A placed pine01 of the random coast.
import coastmodel


def Initialize(unit):
    return coastmodel.Bind(unit, "pine01")
