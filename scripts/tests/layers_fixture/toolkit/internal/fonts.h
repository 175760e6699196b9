/*
 * Declares the font size for use by the window code.
 */
#pragma once

int FontSize();
