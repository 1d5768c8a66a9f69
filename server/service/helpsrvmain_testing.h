// For tests: watching the steps of the server's shut-down.
#pragma once

// Called as each step of helpsrvShutdown begins, in order: "help window",
// "clients", "events", "service", "idle timer", "bookmarks", "preferences",
// "about", "resources". Null: nobody watches.
typedef void (*helpsrvShutdownTraceFunc)(const char *step);
void _helpsrvSetShutdownTrace(helpsrvShutdownTraceFunc trace);
