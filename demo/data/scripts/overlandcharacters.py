# The demo's four characters. Players maps each character's key to its entry; the
# lobby sets an entry's NetworkClient to the client that chose it (1 for a player
# of another machine). AvailablePlayers lists the characters computer players may take.


class Character:
    def __init__(self, key, group):
        self.Key = key
        self.GroupID = group
        self.NetworkClient = None

    def GetKeyName(self):
        return self.Key


Players = {}
for _group, _key in enumerate(['Alda', 'Brom', 'Cyra', 'Dunk']):
    Players[_key] = Character(_key, _group + 1)

AvailablePlayers = [Players[_k] for _k in sorted(Players)]
