#pragma once

// The process's Qt application: made on first use when the program has not
// made one, and given the toolkit's look (Fusion, DejaVu Sans, our palette).
namespace lt::toolkit {

void EnsureApplication();
// Milliseconds since the toolkit started, for notification time stamps.
unsigned long TickCount();

}  // namespace lt::toolkit
