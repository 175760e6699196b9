/*
 * Declares the sum without exposing the internal fonts header to callers.
 */
#pragma once

int WindowTicks();
