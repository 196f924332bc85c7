// The tail key of a sent line: the first three of its last four characters.
// When they stand anywhere in ".RE.PK.MO.TU.WE.TH.FR.SA.SU" the line is a mail
// packet, a file request or a day's bundle, and no request is counted for it;
// the rule looks at those three characters alone, so some file names fall
// under it too. One table for the line filter, tallyman's scan end to end and
// tallyman-check's telling of it.
#pragma once

struct TailKeyCase {
  const char* sentPath;
  bool counted;
  const char* why;
};

inline constexpr TailKeyCase kTailKeyCases[] = {
    {"C:\\OUT\\0000FFFF.PKT", false, "a mail packet: .PK"},
    {"C:\\OUT\\0000FFFF.REQ", false, "a file request: .RE"},
    {"C:\\OUT\\0000FFFF.MO1", false, "Monday's bundle: .MO"},
    {"C:\\OUT\\0000FFFF.TU0", false, "Tuesday's bundle: .TU"},
    {"C:\\OUT\\0000FFFF.SU9", false, "Sunday's bundle: .SU"},
    {"C:\\OUT\\0000FFFF.WEB", false, "no bundle, but .WE"},
    {"C:\\FILES\\SAVE.SAV", false, "no bundle, but .SA"},
    {"C:\\FILES\\MUSIC.MOD", false, "no bundle, but .MO"},
    {"C:\\FILES\\A.THU", false, ".TH and one character more"},
    {"C:\\OUT\\0001PK.1", false, "two letters and a dot: PK. stands in the text"},
    {"C:\\FILES\\FILE.PY", false, "letter, dot, letter: E.P stands in .RE.PK"},
    {"C:\\FILES\\A.TH", true, "A.T: the last four begin one character early"},
    {"C:\\FILES\\README", true, "ADM"},
    {"C:\\FILES\\NEWS.ZIP", true, "S.Z"},
    {"C:\\FILES\\NEWS.EXE", true, "S.E"},
    {"C:\\FILES\\A.ZIP   ", true, "trailing blanks are of the last four: P and two blanks"},
    {"C:\\FILES\\A.SU   ", true, "three blanks after .SU: U and two blanks"},
};
