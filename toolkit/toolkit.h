#pragma once

// Everything window code needs from the toolkit.

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/control.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"
#include "toolkit/ui_string.h"
#include "toolkit/ui_thread.h"
#include "toolkit/win_api.h"
#include "toolkit/win_types.h"
#include "toolkit/window_wnd.h"
