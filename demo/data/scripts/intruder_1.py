# Intruder 1 of the demo map.
from intruder import Initialize
