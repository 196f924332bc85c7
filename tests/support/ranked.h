// What tallyman-top's text bulletin ranks, for the tests to hold it against.
#pragma once

#include <string>

// The rows of a text bulletin as "count name area", one a line.
std::string Ranked(const std::string& bulletin);
