// Everything the toolkit calls of the platform layer.
#pragma once

#include "platform/console.h"
#include "platform/file.h"
#include "platform/gdi/gdi.h"
#include "platform/menu.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/types.h"
#include "platform/window.h"
