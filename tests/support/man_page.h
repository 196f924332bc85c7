// The example displays of the manual page (the lines between .EX and .EE),
// read from the page's source as the reader sees them printed, so that a
// test runs the page's own commands and breaks when the page changes.
//
//   for (const ManDisplay& display : ManDisplays("FILES.$$$ AND RECOVERY")) {
//     if (display.item == "1.") ...  // display.text: "mv 'FILES.$$$' FILES.BBS\n"
//   }
#pragma once

#include <string>
#include <vector>

struct ManDisplay {
  std::string item;  // the tag of the list item (.IP) it stands under, "" for none
  std::string text;  // its lines as printed, each ended by '\n'
};

// The displays of the section named `section` (its .SH line), in page order.
// An escape the reader does not know is kept as written, so that a command
// holding one fails visibly.
std::vector<ManDisplay> ManDisplays(const std::string& section);

// The page's source text of a line of roff, as printed: \e, \-, \(aq, \(dq
// and \& replaced by what they show.
std::string ManUnescape(const std::string& line);
