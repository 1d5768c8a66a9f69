// Paths the build gives the programs that ask for them (nembra_test_paths in
// cmake/nembra.cmake). Each macro (NEMBRA_TOOLKIT_HOME, ...) names one of
// these variables, which the program's own generated source defines: no
// compile line of a test source holds a path of this clone of the tree, so a
// clone in another folder finds its objects in the compiler cache.
#pragma once

extern const char nembraToolkitHome[];        // NEMBRA_TOOLKIT_HOME: the build folder (lib/vnembra5.vr)
extern const char nembraGoldenDir[];          // NEMBRA_GOLDEN_DIR: the golden pictures
extern const char nembraGoldenOut[];          // NEMBRA_GOLDEN_OUT: where failing golden tests write
extern const char nembraSourceDir[];          // NEMBRA_SOURCE_DIR: the source tree (every folder's golden pictures)
extern const char nembraPlatformPeer[];       // PLATFORM_PEER: the platform tests' peer program
extern const char nembraChannelEcho[];        // CHANNEL_ECHO_PROGRAM
extern const char nembraSessionDemo[];        // SESSION_DEMO_PROGRAM
extern const char nembraHelpStubDirectory[];  // HELP_STUB_DIRECTORY: the folder of the help stub
extern const char nembraHelpServerDirectory[];  // HELP_SERVER_DIRECTORY: the folder of the help server vmarlok
extern const char nembraHelpDemo[];           // HELP_DEMO_PROGRAM: the help-window bridge's demo client (examples/helpdemo)
extern const char nembraAppStart[];           // APP_START_PROGRAM: the application's start-up program
extern const char nembraDialogGenerator[];    // NEMBRA_DIALOG_GENERATOR: the program adding stored dialogs (tools/mkvnembra)
extern const char nembraImageTexts[];         // NEMBRA_IMAGE_TEXTS: the images kept as text (tools/mkvnembra)
extern const char nembraControlProbe[];        // CONTROL_PROBE: the program the control socket's tests drive
extern const char nembraNembractl[];          // NEMBRACTL: the control socket's client (tools/nembractl)
extern const char nembraHelpServer[];         // HELP_SERVER_PROGRAM: the help server (server/vmarlok)
extern const char nembraHelpFloodClient[];    // HELP_FLOOD_CLIENT: a help client sending without pause
