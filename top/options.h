// The command line of tallyman-top.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "top/bulletin.h"

struct TopOptions {
  size_t count = 10;        // -n N: how many files the bulletin shows
  std::string excludeFile;  // --exclude FILE, or ""
  BulletinFormat format = BulletinFormat::kText;
  std::vector<std::string> paths;
  bool help = false;
  bool version = false;
};

// -n N (also -nN), --exclude FILE (also --exclude=FILE), --format FORMAT
// (also --format=FORMAT), -h or --help, --version, "--" before paths that
// begin with "-". False with `error` set when the line is not one of these.
bool ParseTopOptions(int argc, const char* const* argv, TopOptions& options, std::string& error);

// The most files one bulletin shows.
constexpr size_t kMostFiles = 100000;
