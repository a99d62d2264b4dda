# Intruder 2 of the demo map.
from intruder import Initialize
