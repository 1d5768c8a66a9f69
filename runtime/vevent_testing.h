// Test hooks of the event loop. Included by test programs and by the
// source that defines these; the library's other code never includes it.
#pragma once

// The events waiting in the loop's queues: the main queue, the timer queue
// and every level's deferred queue.
int _veventCountQueued(void);
