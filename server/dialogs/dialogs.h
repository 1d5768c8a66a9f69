// The server's dialogs beside the topics: bookmarks, Preferences, About,
// Search with its navigator and keyword field, and the table of contents.
// The browser reaches them only through its hook table; installing fills
// it with them.
#pragma once

// Fills the browser's hook table with the bookmarks, the Preferences
// dialog, the table of contents and Search. The server's start-up calls it
// once the native layers are installed; installing again does no harm.
void helpsrvInstallDialogs(void);
