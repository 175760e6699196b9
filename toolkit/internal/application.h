#pragma once

class QWidget;

// The process's Qt application: made on first use when the program has not
// made one, and given the toolkit's look (Fusion, DejaVu Sans, our palette).
#include <cassert>

namespace lt::toolkit {

bool OnUiThread();

void EnsureApplication();
// Raises and activates a top-level window (raising is skipped on platforms
// without stacking, such as the offscreen one).
void BringToFront(QWidget* window);
// Milliseconds since the toolkit started, for notification time stamps.
unsigned long TickCount();

}  // namespace lt::toolkit

// UI-only operations check their thread in debug builds.
#define LT_ASSERT_UI_THREAD() assert(::lt::toolkit::OnUiThread())
