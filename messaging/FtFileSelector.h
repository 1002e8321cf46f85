#pragma once
// What a file-transfer SDP says about its file (RFC 5547): read from a received offer or
// answer, and read again to build the answer.
#include <string>

struct FtFileSelector {
  std::string mTransferId;  // "file-transfer-id"
  std::string mFileName;    // the quoted name of the file selector, without quotes
  std::string mFilePath;    // the local file: sent from, or written to (set by the session)
  std::string mFileType;    // MIME type
  std::string mIcon;        // content id of the file icon, in angle brackets
  std::string mIconName;    // the content id's part before "@"
  int mSize = 0;
  int mRangeStart = 0;  // 0 and 0 when there is no range
  int mRangeEnd = 0;
  bool mRecvOnly = false;  // the peer's medium only receives
  int mTimeDuration = 0;   // "timelen=" of the file disposition
};
