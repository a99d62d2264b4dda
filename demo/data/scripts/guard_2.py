# Guard 2 of the demo map.
from guard import Initialize
