# The random coast's placed objects: the map names each by its model key, the
# engine makes a unit of that name and its module (pine01.py, ...) hands the
# unit to Bind, which gives it the model of the same key.
import gamemodule


def Bind(unit, key):
    model = gamemodule.LoadGraphObject(key)
    if model:
        unit.SetGraphObject(model)
    return None
