// Must not compile: a host errno handed to the fatal report in place of a DOS
// error number. With TALLYMAN_CONTROL it hands a DOS error number over and
// compiles, which shows that the failure without it has no other cause.
#include <cerrno>

#include "fail/fatal.h"

void ReportAnError() {
#ifdef TALLYMAN_CONTROL
  Raise(kDeviceIoError, kSiteListRename);
#else
  Raise(EACCES, kSiteListRename);
#endif
}
