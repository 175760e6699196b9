/*
 * Declares the function that tells callers the frame size.
 */
#pragma once

int FrameSize();
