// Everything the toolkit calls of the platform layer.
#pragma once

#include "platform/clipboard.h"
#include "platform/console.h"
#include "platform/dde/dde.h"
#include "platform/file.h"
#include "platform/global.h"
#include "platform/gdi/gdi.h"
#include "platform/menu.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/types.h"
#include "platform/window.h"

// Not included here: platform/sockets/winsock.h, whose macros and structures
// carry the Windows Sockets values and so must stay out of files that use
// the host's socket headers. Include it where the socket calls are used.
