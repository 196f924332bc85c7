#include "scan/scanlog.h"

#include "count/bumplist.h"
#include "driver/screens.h"
#include "fail/context.h"
#include "scan/checkline.h"
#include "scan/linereader.h"
#include "scan/splitpath.h"

bool SCANLOG(FileHandle log) {
  LineReader reader;
  StartLineReader(reader, log, kSiteLogRead);
  reader.ahead.judgedOnly = true;
  Request request;
  std::string directoryPart, fileName;
  // Only a marked line can be a request: the others are passed over unseen,
  // and so are the marked lines told at once to be none.
  for (std::span<const MarkedLine> marked; !(marked = ReadMarkedLines(reader)).empty();) {
    for (const MarkedLine& at : marked) {
      switch (CheckMarkedLine(MarkedLineText(reader, at), request)) {
        case LineVerdict::kSkip:
          continue;
        case LineVerdict::kInvalid:
          NoteLogLine(LineNumberOf(reader, at));
          return false;
        case LineVerdict::kRequest:
          break;
      }
      // The line a failure of this request names, so that the requests still
      // to count can be told from the log.
      NoteLogLine(LineNumberOf(reader, at));
      ShowEchoLine(request.label, request.sentPath);
      SPLITPATH(request.sentPath, directoryPart, fileName);
      BUMPLIST(directoryPart, fileName);
      NoteLogLine(0);
    }
  }
  return true;
}
