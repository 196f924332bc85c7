/*
 * Composes the program's screens and prints them through the console layer. BoxLine and UsageLine
 * turn a row number into a string and touch no console; the drawing functions loop over them or
 * print text of their own. Colours are console state that outlives a call: the functions that
 * change them end on bright white over black, which later output inherits.
 */
#include "driver/screens.h"

#include "console/console.h"

namespace {

constexpr char kTitle[] = "TALLYMAN Downloadtallier Version 1.06. Adapts FILES.BBS";
constexpr char kBoxCredit[] = "Linux edition: counts the files FrontDoor sends on request.";

constexpr int kBlack = 0, kBlue = 1, kRed = 4, kBrightWhite = 15;

// A box line: a blank, the left border, 68 inner characters, the right border, a blank.
std::string Framed(unsigned char left, const std::string& inner, unsigned char right) {
  std::string line = " ";
  line += static_cast<char>(left);
  line += inner;
  // The blank and the left border fill 2 places, so resizing to 70 pads a short inner text with
  // blanks and cuts a long one; the two characters after it make 72. Row 3 has 61 inner characters
  // and gets 7 blanks.
  line.resize(2 + 68, ' ');
  line += static_cast<char>(right);
  line += ' ';
  return line;
}

}  // namespace

std::string BoxLine(int row) {
  const std::string rule(68, static_cast<char>(205));
  switch (row) {
    case 1:
      return Framed(201, rule, 187);
    case 3:
      return Framed(186, std::string(6, ' ') + kTitle, 186);
    case 5:
      return Framed(186, std::string(3, ' ') + kBoxCredit, 186);
    case 7:
      return Framed(200, rule, 188);
    // Rows 2, 4 and 6 come here and are empty inside, as is a number outside 1 to 7.
    default:
      return Framed(186, "", 186);
  }
}

std::string UsageLine(int line) {
  const std::string indent(7, ' ');
  switch (line) {
    case 1:
      return "TALLYMAN Updates your FILES.BBS-counter with all Requested files too.";
    case 3:
      return "Usage: TALLYMAN d:\\path\\logfile.ext";
    case 5:
      return indent + "This version of TALLYMAN has been written for use on OPUS-Style";
    case 6:
      return indent + "FILES.BBS and the logfile from the FrontDoor-mailer.";
    case 8:
      return indent + "A version for other mailers and/or FILES.BBS structures will";
    case 9:
      return indent + "be released in the near future. So stay tuned ...";
    case 11:
      return indent + "On Linux, drive X: is the directory named by TALLYMAN_DRIVE_X.";
    case 12:
      return indent + "Run it after every mail session, with the mailer's log closed.";
    default:
      return "";
  }
}

void DrawSignOnBox() {
  ClearScreen();
  SetColours(kBrightWhite, kBlue);
  for (int row = 1; row <= 7; ++row) {
    SetCursor(row, 4);
    PrintLine(BoxLine(row));
  }
  // Set before the empty line, so that the blue stays with the box.
  SetColours(kBrightWhite, kBlack);
  PrintLine("");
}

void ShowEchoLine(std::string_view label, std::string_view sentPath) {
  Print(label);
  PrintLine(sentPath);
  // Out before the request's list is touched, into a file or pipe too: after a
  // kill the last echo line shows the request whose count may be missing.
  ConsoleFlush();
}

void ShowUsageScreen() {
  for (int line = 1; line <= 12; ++line) PrintLine(UsageLine(line));
}

void ShowErrorLine(std::string_view logName) {
  SetColours(kRed, kBlack);
  PrintLine("");
  Print("ERROR: logfile ");
  Print(logName);
  PrintLine(" not found! ...");
  SetColours(kBrightWhite, kBlack);
}
