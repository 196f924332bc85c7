// The key wait of the fatal report: a short pause, keys typed ahead
// discarded, then one key read without echo.
#pragma once

void WaitForKey();
