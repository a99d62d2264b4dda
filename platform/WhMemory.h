// What the process gives back to the system.
#pragma once

// Hands the heap's free pages back to the system (a resident-memory matter
// only: nothing allocated moves). Called after a whole map or scene was freed,
// which leaves megabytes free in the middle of the heap that the allocator
// would otherwise keep resident for the process' lifetime.
void WhReturnFreedMemory();
