// Error numbers of the failures the program can meet, and their fixed messages.
#pragma once

// The numbers that reach the fatal report have this type of their own, so
// that a host errno or a search code cannot be passed where one is meant.
enum ErrorNumber : int {
  kNoError = 0,
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceFault = 25,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message of an error number; "Unprintable error" for a number without one.
const char* ErrorMessage(int error);
