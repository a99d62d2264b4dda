# Guard 1 of the demo map.
from guard import Initialize
