// The key wait of the fatal report: a short pause, keys typed ahead
// discarded, then one key read without echo.
#pragma once

void WaitForKey();

// For the signal handlers, during a key wait (else nothing): puts the
// terminal's own mode back, and takes the one-key mode again after a suspend.
void PutKeyModeBack();
void SetKeyModeAgain();
