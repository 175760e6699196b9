#pragma once

class QEventLoop;

// The quit message: PostQuitMessage queues it; it ends the running message
// loop and every modal loop nested in it. Posted before any loop runs, it
// ends the next MessageLoop at once.
namespace lt::toolkit {

void RequestQuit(int exitCode);
// Runs the application's loop until the quit message; returns its code.
int RunQuitAwareLoop();
// Modal loops register so that the quit message ends them too.
void PushModalLoop(QEventLoop* loop);
void PopModalLoop(QEventLoop* loop);

}  // namespace lt::toolkit
