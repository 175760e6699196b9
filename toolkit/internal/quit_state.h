#pragma once

class QEventLoop;

// The quit message belongs to the loops running when it was posted. It ends
// the innermost of them and travels outwards, as a quit taken by a modal loop
// is posted again for its owner's loop: every modal loop nested in the
// message loop ends, then the message loop itself. Posted while no message
// loop runs, it ends the next MessageLoop at once, but never a modal loop
// started after it was posted.
namespace lt::toolkit {

void RequestQuit(int exitCode);
// Runs the application's loop until the quit message; returns its code.
int RunQuitAwareLoop();
// Modal loops register so that the quit message ends them too.
void PushModalLoop(QEventLoop* loop);
void PopModalLoop(QEventLoop* loop);

}  // namespace lt::toolkit
