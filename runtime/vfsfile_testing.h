// Test hooks of the file handles.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

// Handles in the list, and those of them whose stream is open.
int vfsFileCountHandles(void);
int vfsFileCountOpen(void);
// Closes every handle (the file system's shutdown hook).
void _vfsFileCloseAll(void);
