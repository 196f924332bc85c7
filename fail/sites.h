// Call sites of the operations that can fail. The report prints the module's
// fixed code number and the site's number as "MMMM:SSSS", so the same failure
// prints the same line on every run and tells where it came from.
#pragma once

#include "fail/context.h"

enum Module : int {
  kModuleTallyman = 0x1A2F,  // driver, log scan and list rewrite
  kModuleExist = 0x2B40,     // the existence probe
};

enum Site : int {
  // driver
  kSiteCommandTail = 0x0012,
  kSiteLogOpen = 0x0031,
  kSiteLogClose = 0x0046,
  // log scan
  kSiteLogRead = 0x0105,
  kSiteLogLineTooLong = 0x0118,
  // list rewrite, in the order of its steps
  kSiteListDirectoryLock = 0x01F0,
  kSiteListDirectory = 0x01F4,
  kSiteListCheck = 0x01FA,
  kSiteListRights = 0x01FE,
  kSiteListRename = 0x0203,
  kSiteOldListOpen = 0x0219,
  kSiteNewListCreate = 0x022C,
  kSiteNewListRights = 0x0236,
  kSiteOldListRead = 0x0241,
  kSiteNewListWrite = 0x0257,
  kSiteNewListSync = 0x026A,
  kSiteNewListCheck = 0x0270,
  kSiteOldListCheck = 0x0274,
  kSiteNewListClose = 0x0278,
  kSiteOldListClose = 0x0285,
  kSiteDirectorySync = 0x028C,
  kSiteTempDelete = 0x0293,
  // the report's own closing of files still open
  kSiteReportClose = 0x0310,
  // memory for a text or a buffer that could not be had, wherever it was asked for
  kSiteOutOfMemory = 0x0320,
  // the probe: its working texts, and a look the system refused
  kSiteProbeMemory = 0x0024,
  kSiteProbeLook = 0x003A,
};

// What a site does, and to which file, for the Linux-style line of a report.
struct SiteAction {
  const char* operation;
  Subject subject;
};
SiteAction ActionOf(Site site);
